/*
 * Checks FreedesktopNotifications against FakeNotificationServer: a posted notice becomes a Notify
 * call carrying its actions and a desktop-entry hint, and the server's ActionInvoked and
 * NotificationClosed signals come back as responseReceived with the notice's category, action and
 * userInfo. pendingCount() counts notices still awaiting an answer and falls to zero on any close.
 * A user close (reason 2) answers "dismiss", while expiry, closes by the app and signals for
 * unknown ids produce no response. The fixture starts the server in SetUp before anything is
 * posted.
 */
#include "platform/desktop/FreedesktopNotifications.h"
#include "support/TestSupport.h"

#include "FakeNotificationServer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // Spies on every response, so each test can count answers from zero.
        spy = std::make_unique<QSignalSpy>(&center, &NotificationCenter::responseReceived);
    }

    // Waits until the server holds one more notice and the center tracks it, then returns the
    // newest id, or 0 if the server has none.
    uint postMeetingNotice()
    {
        const qsizetype before = server.notices().size();
        // Fields in order: category, title, body, action id/label pairs and userInfo.
        center.post({QStringLiteral("MEETING_DETECTED"), QStringLiteral("Meeting detected"),
                     QStringLiteral("Zoom is using the microphone."),
                     {{QStringLiteral("RECORD_ACTION"), QStringLiteral("Record")}},
                     {{QStringLiteral("cooldownKey"), QStringLiteral("us.zoom.xos")}}});
        EXPECT_TRUE(wendle::test::waitUntil([&] { return server.notices().size() == before + 1 && center.pendingCount() > 0; }));
        return server.notices().isEmpty() ? 0 : server.notices().last().id;
    }

    // First argument of the index-th recorded emission.
    NotificationResponse response(int index) const { return spy->at(index).at(0).value<NotificationResponse>(); }

    // Declared before the center, so the server exists before it and is destroyed after it.
    FakeNotificationServer server;
    FreedesktopNotifications center;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(NotificationsTest, NoticeCarriesTitleBodyAndActions)
{
    postMeetingNotice();
    ASSERT_EQ(server.notices().size(), 1);
    const auto& notice = server.notices().first();
    EXPECT_EQ(notice.summary, "Meeting detected");
    EXPECT_EQ(notice.body, "Zoom is using the microphone.");
    // Actions are flattened into id/label pairs, led by a "default" action with an empty label
    // that stands for a click on the notice itself.
    EXPECT_EQ(notice.actions, (QStringList{"default", "", "RECORD_ACTION", "Record"}));
    EXPECT_EQ(notice.hints.value("desktop-entry").toString(), "wendle");
}

TEST_F(NotificationsTest, UserAnswersComeBackWithCategoryAndUserInfo)
{
    struct Case {
        const char* name;
        std::function<void(FakeNotificationServer&, uint)> answer;
        QString expectedAction;
    };
    const Case cases[] = {
        {"record button", [](auto& s, uint id) { s.invokeAction(id, "RECORD_ACTION"); }, "RECORD_ACTION"},
        {"click on the notice", [](auto& s, uint id) { s.invokeAction(id, "default"); }, "default"},
        {"closed by the user", [](auto& s, uint id) { s.close(id, 2); }, "dismiss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case's answer is read at index 0.
        spy->clear();
        const uint id = postMeetingNotice();
        c.answer(server, id);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return spy->count() == 1; }));
        const NotificationResponse r = response(0);
        EXPECT_EQ(r.category, "MEETING_DETECTED");
        EXPECT_EQ(r.actionIdentifier, c.expectedAction);
        EXPECT_EQ(r.userInfo.value("cooldownKey").toString(), "us.zoom.xos");
        // Once answered, the notice is no longer pending.
        EXPECT_EQ(center.pendingCount(), 0);
    }
}

TEST_F(NotificationsTest, ExpiryAndAppClosesAreNoAnswer)
{
    // Close reasons 1 (expired), 3 (closed by request) and 4 each clear the notice without a
    // response.
    for (uint reason : {1u, 3u, 4u}) {
        SCOPED_TRACE(reason);
        const uint id = postMeetingNotice();
        server.close(id, reason);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 0; }));
    }
    // A later answer proves the signals above were delivered and ignored.
    const uint id = postMeetingNotice();
    server.invokeAction(id, "RECORD_ACTION");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return spy->count() == 1; }));
    EXPECT_EQ(response(0).actionIdentifier, "RECORD_ACTION");
}

TEST_F(NotificationsTest, CloseAfterAnActionIsNotAlsoADismissal)
{
    const uint id = postMeetingNotice();
    server.invokeAction(id, "RECORD_ACTION");
    // The close following the action must not add a second response for the same notice.
    server.close(id, 2);
    // Answers for notices this app never posted are dropped too.
    server.invokeAction(id + 50, "RECORD_ACTION");
    const uint second = postMeetingNotice();
    server.close(second, 2);
    // Exactly two responses: the action on the first notice and the dismissal of the second.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return spy->count() == 2; }));
    EXPECT_EQ(response(0).actionIdentifier, "RECORD_ACTION");
    EXPECT_EQ(response(1).actionIdentifier, "dismiss");
}

}  // namespace

TEST_F(NotificationsTest, IdentifiedNoticesReplaceEachOtherAndCanBeTakenAway)
{
    // The sixth field is an identifier; a second post under the same identifier sends the first id
    // as replacesId, so the server keeps that id.
    UserNotification notice{QStringLiteral("MEETING_DETECTED"), QStringLiteral("Meeting Detected"),
                            QStringLiteral("Zoom is active. Want to record?"), {}, {},
                            QStringLiteral("meeting-detection-us.zoom.xos")};
    center.post(notice);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 1; }));
    const uint first = server.notices().last().id;
    center.post(notice);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return server.notices().size() == 2; }));
    EXPECT_EQ(server.notices().last().id, first) << "the second notice replaces the first";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return center.pendingCount() == 1; }));

    // Removing by identifier makes the center call CloseNotification with the server's id, which
    // the fake records in closedByApp.
    center.remove(QStringLiteral("meeting-detection-us.zoom.xos"));
    // Also when the replacing post was still on its way: its notice goes too.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return server.closedByApp.contains(first) && center.pendingCount() == 0; }));
    // The fake's reply to that close is a reason 3 signal, which yields no response.
    EXPECT_EQ(spy->size(), 0) << "a close by the app is no answer";
}

TEST_F(NotificationsTest, AvailabilityIsAnAnsweringServer)
{
    std::optional<bool> available;
    // The answer comes through the callback asynchronously, hence the wait.
    center.checkAvailability([&](bool answer) { available = answer; });
    ASSERT_TRUE(wendle::test::waitUntil([&] { return available.has_value(); }));
    EXPECT_TRUE(*available);
}

TEST(NotificationsWithoutServer, NoServerMeansNoNotices)
{
    // No FakeNotificationServer is started here, so nothing answers and the check reports false.
    FreedesktopNotifications center;
    std::optional<bool> available;
    center.checkAvailability([&](bool answer) { available = answer; });
    ASSERT_TRUE(wendle::test::waitUntil([&] { return available.has_value(); }));
    EXPECT_FALSE(*available);
}
