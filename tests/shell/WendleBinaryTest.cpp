#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <tuple>

#include <gtest/gtest.h>

namespace {

using wendle::test::commandOutput;

// The real app on a real X server: one window titled "Wendle", and a second
// launch that hands over to the first and ends.
class WendleBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = wendle::test::appEnvironment();
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        first.terminate();
        if (!first.waitForFinished(5000))
            first.kill();
    }

    // Mapped windows only: the toolkit keeps an unmapped helper window of the same name.
    static QStringList windows() { return wendle::test::visibleWindows("^Wendle$"); }

    QProcessEnvironment env;
    QProcess first;
};

TEST_F(WendleBinaryTest, ShowsItsWindowAndASecondLaunchHandsOver)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    first.start(WENDLE_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    // A machine busy with many other apps starting may take most of a minute.
    QStringList shown;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        shown = windows();
        return !shown.isEmpty();
    }, std::chrono::seconds(90))) << first.readAll().toStdString();
    const QString window = shown.first();
    EXPECT_TRUE(commandOutput("xdotool", {"getwindowgeometry", window}).contains("1060x680"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(WENDLE_BINARY, {});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch must end by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAll().contains("[App] started; running the launch tasks")) << "it never launched the app";

    QByteArray output;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        output += first.readAll();
        return output.contains("another launch asked this instance to come forward");
    }, std::chrono::seconds(30))) << output.toStdString();
    EXPECT_EQ(windows(), QStringList{window}) << "still exactly one main window";
    EXPECT_EQ(first.state(), QProcess::Running);
}

// --version and --help answer in a terminal with no display, and leave a
// running instance alone: it hears from the plain launch made after them only.
TEST_F(WendleBinaryTest, VersionAndHelpPrintWithoutADisplayAndLeaveTheRunningInstanceAlone)
{
    first.start(WENDLE_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !windows().isEmpty(); }, std::chrono::seconds(90)))
        << first.readAll().toStdString();

    QProcessEnvironment terminal = env;
    terminal.remove(QStringLiteral("DISPLAY"));
    terminal.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const auto runInTerminal = [&](const QStringList& arguments) {
        QProcess launch;
        launch.setProcessEnvironment(terminal);
        launch.start(WENDLE_BINARY, arguments);
        const bool finished = launch.waitForFinished(60000);
        return std::tuple{finished && launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1,
                          QString::fromUtf8(launch.readAllStandardOutput()),
                          QString::fromUtf8(launch.readAllStandardError())};
    };

    const auto [versionExit, version, versionErrors] = runInTerminal({QStringLiteral("--version")});
    EXPECT_EQ(versionExit, 0) << versionErrors.toStdString();
    EXPECT_EQ(version, QStringLiteral("Wendle %1\n").arg(QStringLiteral(WENDLE_VERSION)));

    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const auto [helpExit, help, helpErrors] = runInTerminal({option});
        EXPECT_EQ(helpExit, 0) << helpErrors.toStdString();
        EXPECT_TRUE(help.startsWith(QLatin1String("Usage: wendle"))) << help.toStdString();
        // Each dictation command is listed with what it does beside it.
        for (const char* command : {"--start-dictation", "--stop-dictation", "--toggle-dictation", "--version"}) {
            const QRegularExpression described(
                QStringLiteral("^\\s+%1\\s+\\S").arg(QRegularExpression::escape(QLatin1String(command))));
            const bool listed = !help.split(QLatin1Char('\n')).filter(described).isEmpty();
            EXPECT_TRUE(listed) << command << " is not described in:\n" << help.toStdString();
        }
    }
    // Help wins over a dictation command given with it: nothing is sent anywhere.
    const auto [mixedExit, mixed, mixedErrors] = runInTerminal({QStringLiteral("--toggle-dictation"), QStringLiteral("--help")});
    EXPECT_EQ(mixedExit, 0) << mixedErrors.toStdString();
    EXPECT_TRUE(mixed.startsWith(QLatin1String("Usage: wendle")));

    // A plain launch with the display does reach the running instance; by the
    // time its line arrives, any line the printing launches caused would have too.
    QProcess plain;
    plain.setProcessEnvironment(env);
    plain.start(WENDLE_BINARY, {});
    ASSERT_TRUE(plain.waitForFinished(60000));
    QByteArray output;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        output += first.readAll();
        return output.contains("another launch asked this instance to come forward");
    }, std::chrono::seconds(30))) << output.toStdString();
    EXPECT_EQ(output.count("another launch asked this instance to come forward"), 1) << output.toStdString();
    EXPECT_FALSE(output.contains("another launch sent the command")) << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// On X11 too a key may be bound in the window manager to
// `wendle --toggle-dictation`: the launch hands the command over and ends, and
// the running Wendle starts a hands-free dictation, as its own shortcut would.
TEST_F(WendleBinaryTest, ToggleDictationLaunchStartsADictationInTheRunningInstanceOnX11)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
    QDir().mkpath(data);
    {
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        store.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        store.setString(QStringLiteral("lastSeenWhatsNewVersion"), QStringLiteral(WENDLE_VERSION));
    }
    first.start(WENDLE_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray output;
    const auto heard = [&](const char* line) {
        return wendle::test::waitUntil([&] {
            output += first.readAll();
            return output.contains(line);
        }, std::chrono::seconds(90));
    };
    ASSERT_TRUE(heard("HotkeyManager setup complete")) << output.toStdString();

    QProcess toggle;
    toggle.setProcessEnvironment(env);
    toggle.start(WENDLE_BINARY, {QStringLiteral("--toggle-dictation")});
    ASSERT_TRUE(toggle.waitForFinished(60000));
    EXPECT_EQ(toggle.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(toggle.exitCode(), 0) << toggle.readAllStandardError().toStdString();
    ASSERT_TRUE(heard("another launch sent the command toggle-dictation")) << output.toStdString();
    EXPECT_TRUE(heard("Hands-free started via command")) << output.toStdString();
    EXPECT_FALSE(output.contains("ignored")) << output.toStdString();
}

}  // namespace
