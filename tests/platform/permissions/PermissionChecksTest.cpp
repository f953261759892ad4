#include "platform/permissions/LinuxPermissionChecks.h"
#include "platform/permissions/MicrophoneProbe.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#include <gtest/gtest.h>

namespace {

using Result = MicrophoneProbe::Result;
constexpr std::chrono::milliseconds timeout{2000};

void pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Real sound server, real X server, real accessibility bus (run-with-services).
TEST(PermissionChecks, TheVirtualMicrophoneRecords)
{
    EXPECT_EQ(MicrophoneProbe::probe(timeout), Result::recording);
    LinuxPermissionChecks checks(timeout);
    EXPECT_TRUE(checks.microphoneGranted());
    EXPECT_FALSE(checks.microphoneBlocked());
}

// The recording streams the sound server sees opened, as `pactl subscribe` reports them.
class OpenedStreams {
public:
    OpenedStreams()
    {
        // Line-buffered: pactl holds back what it prints into a pipe.
        m_subscription.start("stdbuf", {"-oL", "pactl", "subscribe"});
        m_subscription.waitForStarted();
        // It listens once a stream of the test's own is reported.
        for (int attempt = 0; attempt < 30 && count() == 0; ++attempt) {
            MicrophoneProbe::probe(timeout);
            wendle::test::waitUntil([&] { return count() > 0; }, std::chrono::seconds(1));
        }
        EXPECT_GT(count(), 0) << "pactl subscribe reports nothing";
    }
    ~OpenedStreams()
    {
        m_subscription.kill();
        m_subscription.waitForFinished();
    }
    int count()
    {
        m_seen += m_subscription.readAllStandardOutput();
        return int(m_seen.count("'new' on source-output"));
    }
    // The streams opened up to now. A module of the test's own is the fence:
    // the server reports events in order, so once the fence's is read every
    // stream opened before it has been reported too, and a stream's report
    // that was late cannot be counted on the wrong side of a mark.
    int mark()
    {
        QProcess load;
        load.start("pactl", {"load-module", "module-null-sink", "sink_name=fence"});
        EXPECT_TRUE(load.waitForFinished(5000));
        const QByteArray module = load.readAllStandardOutput().trimmed();
        const QByteArray fence = "'new' on module #" + module + '\n';
        qsizetype at = -1;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            count();
            at = m_seen.indexOf(fence);
            return at >= 0;
        })) << "no report of the fence module " << module.toStdString();
        pactl({"unload-module", QString::fromLatin1(module)});
        return int(m_seen.left(at).count("'new' on source-output"));
    }
    // The streams others opened since `earlier` (a mark).
    int openedSince(int earlier) { return mark() - earlier; }

private:
    QProcess m_subscription;
    QByteArray m_seen;
};

TEST(PermissionChecks, RepeatedChecksOpenTheMicrophoneOnlyForAnInputNotSeenRecording)
{
    OpenedStreams streams;
    LinuxPermissionChecks checks(timeout);
    int since = streams.mark();
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_TRUE(checks.microphoneGranted());
    EXPECT_EQ(streams.openedSince(since), 1) << "one stream for the first look, none for the next four";

    // Another microphone becomes the default input: it is opened once too.
    pactl({"load-module", "module-remap-source", "master=micfeed.monitor", "source_name=mic2"});
    pactl({"set-default-source", "mic2"});
    since = streams.mark();
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(checks.microphoneGranted());
    EXPECT_FALSE(checks.microphoneBlocked());
    EXPECT_EQ(streams.openedSince(since), 1);
    pactl({"set-default-source", "mic"});
}

TEST(PermissionChecks, AMonitorAsTheDefaultInputIsNoMicrophone)
{
    pactl({"set-default-source", "speaker.monitor"});
    EXPECT_EQ(MicrophoneProbe::probe(timeout), Result::noMicrophone);
    LinuxPermissionChecks checks(timeout);
    EXPECT_FALSE(checks.microphoneGranted());
    EXPECT_TRUE(checks.microphoneBlocked());
    pactl({"set-default-source", "mic"});
}

TEST(PermissionChecks, NoSoundServerIsNeitherGrantedNorBlocked)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/wendle-no-server");
    EXPECT_EQ(MicrophoneProbe::probe(timeout), Result::noServer);
    LinuxPermissionChecks checks(timeout);
    EXPECT_FALSE(checks.microphoneGranted());
    EXPECT_FALSE(checks.microphoneBlocked());
}

// A meeting records the default input and the default output's monitor;
// the check only asks the server, it opens no stream.
TEST(PermissionChecks, MeetingDevicesAreTheDefaultInputAndTheOutputsMonitor)
{
    const MicrophoneProbe::MeetingDevices found = MicrophoneProbe::meetingDevices(timeout);
    EXPECT_TRUE(found.defaultSource);
    EXPECT_TRUE(found.defaultSinkMonitor);

    qputenv("PULSE_SERVER", "unix:/nonexistent/wendle-no-server");
    const MicrophoneProbe::MeetingDevices none = MicrophoneProbe::meetingDevices(timeout);
    EXPECT_FALSE(none.defaultSource);
    EXPECT_FALSE(none.defaultSinkMonitor);
}

TEST(PermissionChecks, AccessibilityNeedsXTestAndTheAccessibilityBus)
{
    EXPECT_TRUE(LinuxPermissionChecks::xDisplayHasXTest());
    // The registry is started on the first call and may miss that call's
    // deadline on a busy machine; the app polls, so the test does too.
    EXPECT_TRUE(wendle::test::waitUntil([] { return LinuxPermissionChecks::accessibilityBusAnswers(); },
                                        std::chrono::seconds(20)));
    LinuxPermissionChecks checks(timeout);
    EXPECT_TRUE(checks.accessibilityTrusted());
    EXPECT_FALSE(checks.isPureWayland());
    EXPECT_TRUE(checks.screenCaptureAllowed()) << "this test runs on the X server";
}

TEST(PermissionChecks, AnXServerWithoutXTestIsNotTrusted)
{
    QTemporaryFile displayFile;
    ASSERT_TRUE(displayFile.open());
    QProcess xvfb;
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.start("bash", {"-c", "exec Xvfb -displayfd 3 -extension XTEST -nolisten tcp 3>\"$0\"", displayFile.fileName()});
    ASSERT_TRUE(xvfb.waitForStarted());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return QFile(displayFile.fileName()).size() > 0; }));
    QFile file(displayFile.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray display = ":" + file.readAll().trimmed();
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    EXPECT_FALSE(LinuxPermissionChecks::xDisplayHasXTest());
    qputenv("DISPLAY", previous);
    xvfb.terminate();
    xvfb.waitForFinished();
}

TEST(PermissionChecks, NoDisplayIsPureWayland)
{
    qunsetenv("DISPLAY");
    LinuxPermissionChecks checks(timeout);
    EXPECT_FALSE(LinuxPermissionChecks::xDisplayHasXTest());
    EXPECT_FALSE(checks.accessibilityTrusted());
    EXPECT_TRUE(checks.isPureWayland());
    EXPECT_FALSE(checks.screenCaptureAllowed());
}

TEST(PermissionChecks, ThePromptSwitchesTheDesktopsAccessibilityOn)
{
    LinuxPermissionChecks checks(timeout);
    checks.promptAccessibility();
    auto enabled = [] {
        QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.a11y.Status") << QString("IsEnabled");
        const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
        return reply.isValid() && reply.value().variant().toBool();
    };
    EXPECT_TRUE(wendle::test::waitUntil(enabled, std::chrono::seconds(10)));
}

// The request answers later, on the application's thread, never inside the
// caller's own stack.
TEST(PermissionChecks, TheMicrophoneRequestAnswersOnTheApplicationThread)
{
    struct Case {
        const char* pulseServer;
        bool granted;
    };
    const QByteArray realServer = qgetenv("PULSE_SERVER");
    for (const Case& c : {Case{nullptr, true}, Case{"unix:/nonexistent/wendle-no-server", false}}) {
        if (c.pulseServer)
            qputenv("PULSE_SERVER", c.pulseServer);
        else if (realServer.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", realServer);
        LinuxPermissionChecks checks(timeout);
        std::optional<bool> answer;
        Qt::HANDLE answeredOn = nullptr;
        checks.requestMicrophone([&](PermissionChecks::MicrophoneAnswer found) {
            answer = found == PermissionChecks::MicrophoneAnswer::granted;
            answeredOn = QThread::currentThreadId();
        });
        EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(wendle::test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(*answer, c.granted) << (c.pulseServer ? c.pulseServer : "the virtual microphone");
        EXPECT_EQ(answeredOn, QThread::currentThreadId());
    }
}

// Two looks at once (the flow and the banner) each get their own answer.
TEST(PermissionChecks, LooksFromSeveralThreadsAtOnceAgree)
{
    auto checks = std::make_shared<LinuxPermissionChecks>(timeout);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return checks->accessibilityTrusted(); }, std::chrono::seconds(15)));
    QList<QFuture<bool>> looks;
    for (int i = 0; i < 4; ++i)
        looks << QtConcurrent::run([checks] { return checks->accessibilityTrusted() && checks->microphoneGranted(); });
    for (QFuture<bool>& look : looks)
        EXPECT_TRUE(look.result());
}

}  // namespace
