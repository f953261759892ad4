// Meeting detection on a private desktop: Xvfb, PulseAudio and a D-Bus
// session with a fake notification server. A helper process named zoom
// records from the default source and shows a "Zoom Meeting" window.

#include "../platform/desktop/FakeNotificationServer.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "support/SoftwareUpdater.h"
#include "meetings/detection/LiveDetectionSources.h"
#include "meetings/detection/MeetingDetectionService.h"
#include "meetings/recording/MeetingRecorder.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

using namespace wendle::test;

namespace {

// Collects every line of the shared log that contains `prefix`, cut so each line begins at the
// prefix. A log that cannot be opened yields an empty list, so counts read as 0 rather than
// failing.
QStringList logLines(const QString& prefix)
{
    QFile file(WendleLog::path());
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // The whole file is reread on each call, so a waitUntil loop polling countLines sees entries
    // written since its last poll.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            lines.append(line.mid(at));
    }
    return lines;
}

// Tests count these log lines to tell a mic period the service examined from one it skipped;
// notice counts alone cannot show that.
int countLines(const QString& text)
{
    return int(logLines(text).size());
}

class MeetingDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log goes to this test's own scratch folder, so counts never include another test's
        // entries; the notification server must be up before anything posts.
        WendleLog::setPath(QDir(scratchDir()).filePath("wendle.log"));
        ASSERT_TRUE(server.start());
        store = std::make_unique<DefaultsStore>(QDir(scratchDir()).filePath("defaults.sqlite3"));
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = QDir(scratchDir()).filePath("Documents");
        options.personalDictionaryPath = QDir(scratchDir()).filePath("dictionary.json");
        state = std::make_unique<AppState>(std::move(options));
        state->setIsMeetingDetectionEnabled(true);

        MeetingDetectionDependencies deps;
        // The monitor is given this process's pid, as is ownPid below; the first test checks that
        // a stream this process opens itself does not count as a call.
        deps.mic = makePulseMicActivityMonitor(QCoreApplication::applicationPid());
        // Points into the service, which owns the monitor; it is valid only until `service` is
        // reset.
        mic = deps.mic.get();
        // Only this test's helper: another test of this file may run its own
        // zoom helper at the same time, which is not on this test's desktop.
        deps.runningApps = [this] {
            // Filters the meeting-app list down to the process whose pid is this test's `zoom`;
            // with no helper running, the list is empty.
            QList<RunningProcess> own;
            for (const RunningProcess& process : runningMeetingApps())
                if (zoom && process.pid == zoom->processId())
                    own.append(process);
            return own;
        };
        deps.windows = x11Windows;
        deps.notifications = &center;
        // Reads the fixture's own recorder, so a recording the test starts is reported to the
        // service as the app's own capture.
        deps.recorderActive = [this] { return recorder.isRecording(); };
        deps.debounce = std::chrono::milliseconds(300);
        // The service reads time only through this lambda, so the first test can move past the
        // dismissal cooldown by changing `now` instead of waiting.
        deps.now = [this] { return now; };
        deps.ownPid = QCoreApplication::applicationPid();
        service = std::make_unique<MeetingDetectionService>(std::move(deps));

        LaunchServices services;
        // Dismissals the delegate reports go back into the service, where the cooldown is
        // recorded; `service` is read when the lambda runs, not when it is made.
        services.recordMeetingDismissal = [this](const QString& key) { service->recordDismissal(key); };
        delegate = std::make_unique<AppDelegate>(*store, nullptr, services);
        delegate->setAppState(state.get());
        // Action clicks and closes from the notification server reach the delegate only through
        // this connection. Without it, RECORD_ACTION would not open the meetings page, and closing
        // a notice would start no cooldown.
        QObject::connect(&center, &NotificationCenter::responseReceived, delegate.get(),
                         [this](const NotificationResponse& response) { delegate->handleNotificationResponse(response); });
    }

    void TearDown() override
    {
        // The helper is killed first, so its stream ends while the service and monitor still
        // exist.
        stopZoom();
        service.reset();
        delegate.reset();
        state.reset();
    }

    void startZoom()
    {
        zoom = std::make_unique<QProcess>();
        zoom->start(QStringLiteral(WENDLE_FAKE_ZOOM), {QStringLiteral("Zoom Meeting")});
        ASSERT_TRUE(zoom->waitForStarted());
        // The helper's first output, within 10 s, is taken as the sign that it is ready; on a
        // timeout, its stderr is printed with the failure.
        ASSERT_TRUE(zoom->waitForReadyRead(10000)) << zoom->readAllStandardError().toStdString();
    }

    // Monitoring has begun with `beginMonitoring` while the helper holds the
    // microphone: that call is where things stood, not a call starting, so
    // only a later one is examined, and offered once.
    void expectOnlyALaterCallOffered(const std::function<void()>& beginMonitoring)
    {
        // The helper already holds the mic when monitoring begins, so that period is existing
        // state. Ending it must log nothing, and only the second start may produce the one notice
        // and the one "Mic became active" line.
        startZoom();
        beginMonitoring();
        // Waiting until the monitor itself reports the mic in use shows that the existing stream
        // was seen before it is ended.
        ASSERT_TRUE(waitUntil([&] { return service->isMonitoring() && mic->isRunning(); }));
        stopZoom();
        ASSERT_TRUE(waitUntil([&] { return !mic->isRunning(); }));
        startZoom();
        ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 1; }));
        EXPECT_EQ(server.notices().first().body, QStringLiteral("Zoom is active. Want to record?"));
        EXPECT_EQ(countLines("[MeetingDetection] Mic became active"), 1) << "the call under way was examined";
        EXPECT_EQ(countLines("[MeetingDetection] Mic became inactive"), 0);
    }

    static int sourceOutputCount()
    {
        // One PulseAudio recording stream per non-empty line of the short listing; if pactl
        // produces no output, the count is 0.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        pactl.waitForFinished(10000);
        return int(QString::fromUtf8(pactl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
    }

    static void setDefaultSource(const QString& source)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), source});
        // An ASSERT here returns only from this helper, so the calling test goes on after a
        // failure.
        ASSERT_TRUE(pactl.waitForFinished(10000));
        ASSERT_EQ(pactl.exitCode(), 0) << pactl.readAllStandardError().toStdString();
    }

    void stopZoom()
    {
        // Returns at once when no helper runs, so TearDown can call this after a test has already
        // stopped its helper.
        if (!zoom)
            return;
        zoom->kill();
        // Waiting for the process to exit lets the next startZoom begin a new mic period instead
        // of overlapping the old one.
        zoom->waitForFinished();
        zoom.reset();
    }

    FakeNotificationServer server;
    FreedesktopNotifications center;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    MeetingRecorder recorder;
    std::unique_ptr<MeetingDetectionService> service;
    MicActivityMonitor* mic = nullptr;  // the service's
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QProcess> zoom;
    // Virtual time read by the service through deps.now; only the tests move it.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0));
};

}  // namespace

TEST_F(MeetingDetectionTest, ZoomTakingTheMicrophoneOffersToRecordOnceAndDismissalSilencesIt)
{
    // Detection was switched on in SetUp, so setup is expected to start monitoring.
    service->setup(*state);
    ASSERT_TRUE(waitUntil([&] { return service->isMonitoring(); }));

    // Wendle's own recording uses the microphone without counting.
    recorder.startRecording(QDir(scratchDir()).filePath("own.wav"));
    // Starts and stops a stream in this process before the helper runs; the single "Mic became
    // active" line checked below shows it was not counted.
    recorder.stopRecording();

    startZoom();
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 1; }));
    const auto notice = server.notices().first();
    EXPECT_EQ(notice.summary, QStringLiteral("Meeting Detected"));
    EXPECT_EQ(notice.body, QStringLiteral("Zoom is active. Want to record?"));
    EXPECT_TRUE(notice.actions.contains("RECORD_ACTION"));
    EXPECT_EQ(countLines("[MeetingDetection] Mic became active"), 1) << "only the helper's stream counted";

    // Record opens the meetings page with the consent prompt.
    server.invokeAction(notice.id, QStringLiteral("RECORD_ACTION"));
    // Clicking Record is expected to set both flags on AppState through the delegate's response
    // handler.
    ASSERT_TRUE(waitUntil([&] { return state->shouldNavigateToMeetings() && state->shouldShowMeetingConsent(); }));

    // A new microphone period gives a new notice; dismissing it silences Zoom.
    stopZoom();
    // The inactive line must appear before the helper restarts; otherwise the restart would not
    // begin a new mic period.
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Mic became inactive") == 1; }));
    startZoom();
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 2; }));
    // Close reason 2 is "dismissed by the user" in the freedesktop notification spec; this is what
    // records the cooldown for the zoom bundle id.
    server.close(server.notices().last().id, 2);
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Recorded dismissal cooldown for us.zoom.xos") == 1; }));

    stopZoom();
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Mic became inactive") == 2; }));
    startZoom();
    // Third period, inside the cooldown: the skip is logged, and the notice count stays at 2.
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Skipped Zoom — cooldown active") == 1; }));
    EXPECT_EQ(server.notices().size(), 2);

    // Once the cooldown has passed Zoom is offered again.
    now = now.addSecs(1801);
    // `now` was moved forward by 1801 s before this restart, and that alone lets the next period
    // be offered again; no real time passes.
    stopZoom();
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Mic became inactive") == 3; }));
    startZoom();
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 3; }));
}

TEST_F(MeetingDetectionTest, BusyAppOrStoppedMonitoringPostsNothing)
{
    service->setup(*state);
    ASSERT_TRUE(waitUntil([&] { return service->isMonitoring(); }));
    // With a meeting id set as active, the service logs a skip instead of posting a notice.
    state->setActiveMeetingId(QUuid::createUuid());
    startZoom();
    ASSERT_TRUE(waitUntil([&] { return countLines("[MeetingDetection] Skipped — meeting already recording") == 1; }));
    EXPECT_TRUE(server.notices().isEmpty());

    service->stopMonitoring();
    // stopMonitoring takes effect before it returns, so this is checked without waiting.
    EXPECT_FALSE(service->isMonitoring());
}

TEST_F(MeetingDetectionTest, LaunchedDuringACallOffersOnlyTheNextOne)
{
    expectOnlyALaterCallOffered([&] { service->setup(*state); });
}

TEST_F(MeetingDetectionTest, SwitchedOnDuringACallOffersOnlyTheNextOne)
{
    // Detection is off, so setup starts no monitoring; the lambda switches it on while the helper
    // already records.
    state->setIsMeetingDetectionEnabled(false);
    service->setup(*state);
    expectOnlyALaterCallOffered([&] {
        state->setIsMeetingDetectionEnabled(true);
        service->requestAuthorizationAndStartMonitoring();
    });
}

// A new default source is read as it stands: one that another program is
// already recording from is not a call starting.
TEST_F(MeetingDetectionTest, MovingToABusyDefaultSourceIsNotACallStarting)
{
    service->setup(*state);
    ASSERT_TRUE(waitUntil([&] { return service->isMonitoring(); }));
    // A recorder bound to a source of its own stays there when the default moves.
    const int outputsBefore = sourceOutputCount();
    // parec is pinned to speaker.monitor, which is not yet the default. The rise in the
    // source-output count shows that its stream exists, and the monitor ignores it for now.
    QProcess other;
    other.setStandardOutputFile(QProcess::nullDevice());
    other.start(QStringLiteral("parec"), {QStringLiteral("--device=speaker.monitor")});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return sourceOutputCount() == outputsBefore + 1; }));
    EXPECT_FALSE(mic->isRunning()) << "it records from a source that is not the default";

    // Making speaker.monitor the default puts parec's stream on the watched source: the monitor
    // reports mic use, yet this is existing state and must yield no notice or log line.
    setDefaultSource(QStringLiteral("speaker.monitor"));
    ASSERT_TRUE(waitUntil([&] { return mic->isRunning(); }));
    other.kill();
    other.waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return !mic->isRunning(); }));

    startZoom();
    // Only the helper's later stream on the new default counts: one "active" line, and no
    // "inactive" line from parec ending.
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 1; }));
    EXPECT_EQ(countLines("[MeetingDetection] Mic became active"), 1) << "the source it moved to was examined";
    EXPECT_EQ(countLines("[MeetingDetection] Mic became inactive"), 0);
}

TEST(MeetingAppNames, LinuxProcessesMapToTheirBundleIdentifiers)
{
    // Each process name maps to a bundle id, or to none; the nullopt rows are names that must not
    // be taken as meeting apps.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"zoom", QStringLiteral("us.zoom.xos")},
        {"teams-for-linux", QStringLiteral("com.microsoft.teams2")},
        {"firefox-esr", QStringLiteral("org.mozilla.firefox")},
        {"chromium", QStringLiteral("com.google.Chrome")},
        {"vivaldi-bin", QStringLiteral("com.vivaldi.Vivaldi")},
        {"FaceTime", std::nullopt},
        {"safari", std::nullopt},
        {"bash", std::nullopt},
    };
    for (const auto& [name, bundle] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MeetingApps::bundleIdForProcess(QString::fromLatin1(name)), bundle);
    }
    // Browser windows are matched by title; "Meeting notes - Google Docs" must not match, even
    // though it contains "Meet".
    EXPECT_TRUE(MeetingApps::browserMeetingForTitle("Meet - abc-defg-hij - Google Chrome"));
    EXPECT_TRUE(MeetingApps::browserMeetingForTitle("meet.google.com is sharing your screen"));
    EXPECT_FALSE(MeetingApps::browserMeetingForTitle("Meeting notes - Google Docs"));
}
