/*
 * Checks that answers to desktop notices reach the app delegate and have the right effects. Each
 * test starts a fake notification server and builds an AppState over a scratch defaults store. It
 * also builds an AppDelegate whose launch services record each call into `events`, and connects
 * the notification center's responseReceived signal to the delegate. The `answer` helper posts a
 * notice, acts on it at the server side, and waits until the center has nothing pending. The tests
 * then compare the recorded events, AppState flags, activation policy and window visibility.
 */
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "research/ResearchJobService.h"
#include "support/SoftwareUpdater.h"
#include "support/TestSupport.h"

#include "platform/desktop/FakeNotificationServer.h"

#include <QDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The meeting notice's answers travel from a notification server on the
// test's own session bus, through the app's notification client, to the
// delegate, which opens the recording or starts the app's cooldown.
class NotificationRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the fake server cannot start, the ASSERT stops the test before anything posts to a
        // server that is not there.
        ASSERT_TRUE(server.start());
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));

        LaunchServices services;
        // Each service appends a tagged string, so a test compares both which services ran and in
        // what order. A dismissal carrying a cooldown key gives "cooldown:us.zoom.xos" followed by
        // "dismissed".
        services.recordMeetingDismissal = [this](const QString& app) { events << "cooldown:" + app; };
        services.meetingDetectionAccepted = [this] { events << "accepted"; };
        services.meetingDetectionDismissed = [this] { events << "dismissed"; };
        services.openResearchJob = [this](const QString& jobId) { events << "research:" + jobId; };
        delegate = std::make_unique<AppDelegate>(*store, std::make_unique<UnavailableUpdater>(), std::move(services));
        // Without this connection, answers reach the center but never the delegate, and every
        // events list stays empty.
        QObject::connect(&center, &NotificationCenter::responseReceived, delegate.get(),
                         &AppDelegate::handleNotificationResponse);
        // The tests read this window's visibility to see whether the delegate brought the main
        // window back.
        window.setTitle(QStringLiteral("Wendle"));
    }

    // Posts a notice like the meeting detector's and answers it at the server.
    void answer(const QString& category, const QVariantMap& userInfo,
                const std::function<void(uint)>& userAction)
    {
        // The wait below counts from the size before posting, so answer can run several times in
        // one test.
        const qsizetype before = server.notices().size();
        center.post({category, "Meeting detected", "Zoom is using the microphone.",
                     {{"RECORD_ACTION", "Record"}}, userInfo});
        // It waits for both the server's copy and the center's pending entry, so the id handed to
        // userAction belongs to a notice the center is tracking.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return server.notices().size() == before + 1 && center.pendingCount() == 1; }));
        userAction(server.notices().last().id);
        // The pending count drops back to zero only after the answer has come back, so the
        // caller's expectations never run ahead of the delegate.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 0; }));
    }

    FakeNotificationServer server;
    FreedesktopNotifications center;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<AppDelegate> delegate;
    QWindow window;
    QStringList events;
    // The cooldownKey value is what reaches recordMeetingDismissal, as the dismissal test shows.
    const QVariantMap zoom{{"cooldownKey", "us.zoom.xos"}};
};

TEST_F(NotificationRoutingTest, RecordButtonAndNoticeClickOpenTheMeetingRecording)
{
    // The Record button and the notice's default action (a click on its body) must have the same
    // effect. Each pass resets the flags, window and policy first, so the second pass cannot pass
    // on the first one's results.
    for (const QString action : {"RECORD_ACTION", "default"}) {
        SCOPED_TRACE(action.toStdString());
        delegate->setAppState(appState.get());
        appState->setShouldNavigateToMeetings(false);
        appState->setShouldShowMeetingConsent(false);
        window.hide();
        delegate->setActivationPolicy(AppDelegate::ActivationPolicy::accessory);
        events.clear();

        answer("MEETING_DETECTED", zoom, [&](uint id) { server.invokeAction(id, action); });
        EXPECT_TRUE(appState->shouldNavigateToMeetings());
        EXPECT_TRUE(appState->shouldShowMeetingConsent());
        EXPECT_EQ(events, QStringList{"accepted"});
        EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
        EXPECT_TRUE(window.isVisible()) << "the main window comes back";
    }
}

TEST_F(NotificationRoutingTest, DismissalStartsTheAppsCooldown)
{
    delegate->setAppState(appState.get());
    // Close reason 2 is the Desktop Notifications "dismissed by the user" reason, which starts the
    // cooldown before reporting the dismissal.
    answer("MEETING_DETECTED", zoom, [&](uint id) { server.close(id, 2); });
    EXPECT_EQ(events, (QStringList{"cooldown:us.zoom.xos", "dismissed"}));

    events.clear();
    // With an empty userInfo there is no key to start a cooldown for, but the dismissal is still
    // reported.
    answer("MEETING_DETECTED", {}, [&](uint id) { server.close(id, 2); });
    EXPECT_EQ(events, QStringList{"dismissed"}) << "no cooldown key, no cooldown";
    EXPECT_FALSE(appState->shouldNavigateToMeetings());
}

TEST_F(NotificationRoutingTest, OtherNoticesAndOtherClosesAreLeftAlone)
{
    delegate->setAppState(appState.get());
    answer("RESEARCH_DONE", zoom, [&](uint id) { server.invokeAction(id, "default"); });
    // Reason 1 is expiry, which is not a dismissal, so neither a cooldown nor a dismissal is
    // recorded.
    answer("MEETING_DETECTED", zoom, [&](uint id) { server.close(id, 1); });  // expired
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(appState->shouldNavigateToMeetings());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(NotificationRoutingTest, RecordBeforeTheWindowFirstAppearedOnlyComesForward)
{
    // setAppState is never called here, so the delegate has no app state to navigate with. It only
    // logs the line checked below.
    answer("MEETING_DETECTED", zoom, [&](uint id) { server.invokeAction(id, "RECORD_ACTION"); });
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(appState->shouldNavigateToMeetings());
    // 1 << 20 is 1,048,576, the amount of log tail read when searching for that line.
    EXPECT_TRUE(WendleLog::tail(1 << 20)
                    .value_or(QString())
                    .contains("[MeetingDetection] navigateToMeetingRecording \u2014 appState unavailable"));
}

// A click on "Research ready" opens the research page on its job and brings
// the window back; closing the notice does nothing.
TEST_F(NotificationRoutingTest, AClickOnResearchReadyOpensThatJob)
{
    ResearchJob job;
    job.id = QStringLiteral("jobs/42");
    job.goal = QStringLiteral("Compare e-readers");
    // Starting from accessory and hidden lets the test see both changes that the click makes.
    delegate->setActivationPolicy(AppDelegate::ActivationPolicy::accessory);
    window.hide();

    ResearchJobService::postNotification(center, job);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return server.notices().size() == 1 && center.pendingCount() == 1; }));
    server.close(server.notices().last().id, 2);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 0; }));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(window.isVisible());

    ResearchJobService::postNotification(center, job);
    // The server keeps the first, closed notice in its list, so the second post makes two.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return server.notices().size() == 2 && center.pendingCount() == 1; }));
    server.invokeAction(server.notices().last().id, "default");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 0; }));
    // The job id set above is what reaches openResearchJob.
    EXPECT_EQ(events, QStringList{"research:jobs/42"});
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
