// Dictation on a Wayland session: the real app as a native Wayland client of
// a headless sway, a Qt field as a native Wayland window taking the text,
// the shortcut pressed through the commands a key bound in the desktop's
// settings runs, or through the desktop portal; the text typed by the
// compositor's virtual keyboard or the RemoteDesktop portal's keyboard.
#include "FakeDesktopPortal.h"
#include "RunningApp.h"

#include <QRegularExpression>

using namespace running_app;

namespace {

class WaylandDictation : public RunningAppDictation {
protected:
    WaylandDictation() { qtPlatform = QStringLiteral("wayland"); }

    void SetUp() override
    {
        const QString unavailable = qEnvironmentVariable("WENDLE_TEST_WAYLAND_UNAVAILABLE");
        if (!unavailable.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no Wayland compositor: " << unavailable.toStdString();
        RunningAppDictation::SetUp();
    }

    // A later launch of the app with one of its commands, as a desktop key
    // binding runs it.
    void runCommand(const QString& command)
    {
        QProcess launch;
        launch.setProcessEnvironment(app.processEnvironment());
        launch.setProcessChannelMode(QProcess::ForwardedChannels);
        launch.start(WENDLE_BINARY, {command});
        ASSERT_TRUE(launch.waitForFinished(60000));
        EXPECT_EQ(launch.exitCode(), 0);
    }

    // The compositor's windows, the focused one marked, for failure messages.
    static QString windowsAndFocus()
    {
        return commandOutput(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})
            .split(QLatin1Char('\n'))
            .filter(QRegularExpression(QStringLiteral("\"(name|focused|app_id)\"")))
            .join(QLatin1Char('\n'));
    }

    QProcessEnvironment waylandTarget() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "wayland");
        return env;
    }

    // Speaks jfk.wav between `start` and `stop` and checks that the field
    // took exactly the text the history keeps.
    void dictateInto(Target& target, const std::function<void()>& start, const std::function<void()>& stop)
    {
        MicFeed mic;
        start();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording started"); },
                                            std::chrono::seconds(30)))
            << log().toStdString();
        ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
        stop();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording stopped"); },
                                            std::chrono::seconds(30)))
            << log().toStdString();
        const QString history = newHistoryText();
        ASSERT_FALSE(history.isEmpty());
        EXPECT_TRUE(wendle::test::waitUntil([&] { return target.fieldText().trimmed() == history; },
                                            std::chrono::seconds(30)))
            << "field: " << target.fieldText().toStdString() << "\nhistory: " << history.toStdString() << "\n"
            << log().toStdString() << "\nwindows: " << windowsAndFocus().toStdString();
    }
};

TEST_F(WaylandDictation, StartAndStopCommandsTypeTheDictationThroughTheVirtualKeyboard)
{
    EXPECT_TRUE(log().contains("Session: Wayland (sway)")) << log().toStdString();
    EXPECT_TRUE(log().contains("Typing: the compositor's virtual keyboard")) << log().toStdString();
    EXPECT_TRUE(log().contains("no GlobalShortcuts portal")) << log().toStdString();

    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    dictateInto(
        target, [&] { runCommand(QStringLiteral("--start-dictation")); },
        [&] { runCommand(QStringLiteral("--stop-dictation")); });
    EXPECT_TRUE(log().contains("typed through the virtual keyboard")) << log().toStdString();
}

TEST_F(WaylandDictation, TheToggleCommandStartsAndEndsAHandsFreeDictation)
{
    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    dictateInto(
        target, [&] { runCommand(QStringLiteral("--toggle-dictation")); },
        [&] { runCommand(QStringLiteral("--toggle-dictation")); });
    EXPECT_TRUE(log().contains("Hands-free started via command")) << log().toStdString();
    EXPECT_TRUE(log().contains("Hands-free stopped via command")) << log().toStdString();
}

// The portal answers on the test's bus before the app starts.
class WaylandPortalDictation : public WaylandDictation {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(portal.registered);
        qputenv("WENDLE_WAYLAND_TYPING", "portal");
        WaylandDictation::SetUp();
        qunsetenv("WENDLE_WAYLAND_TYPING");
    }
    fake_portal::Portal portal;
};

TEST_F(WaylandPortalDictation, PortalShortcutHeldWhileSpeakingTypesThroughTheRemoteDesktopKeyboard)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("RemoteDesktop portal's keyboard is ready"); }))
        << log().toStdString();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("bound through the GlobalShortcuts portal"); }))
        << log().toStdString();
    EXPECT_TRUE(log().contains("push-to-talk=Ctrl+Alt+D")) << log().toStdString();
    // One consent that lasts until revoked, and its token kept for the next launch.
    EXPECT_EQ(portal.record.selectDevicesOptions.value("persist_mode").toUInt(), 2u);
    EXPECT_EQ(portal.record.selectDevicesOptions.value("types").toUInt() & 1u, 1u);
    EXPECT_TRUE(wendle::test::waitUntil([] {
        DefaultsStore store(DefaultsStore::standardPath());
        return store.string(QStringLiteral("remoteDesktopRestoreToken")).value_or(QString()) == "consent-1";
    }));
    ASSERT_EQ(portal.record.boundShortcuts.size(), 2);
    EXPECT_EQ(portal.record.boundShortcuts[0].id, "push-to-talk");
    EXPECT_EQ(portal.record.boundShortcuts[1].id, "hands-free");
    // A key the user changes in the desktop's settings reaches the app.
    portal.shortcuts->rebindInDesktop(QStringLiteral("hands-free"), QStringLiteral("Meta+F9"));
    EXPECT_TRUE(wendle::test::waitUntil(
        [&] { return log().contains("the desktop binds hands-free=Meta+F9 push-to-talk=Ctrl+Alt+D"); }))
        << log().toStdString();

    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    dictateInto(
        target, [&] { portal.shortcuts->press(QStringLiteral("push-to-talk"), true); },
        [&] { portal.shortcuts->press(QStringLiteral("push-to-talk"), false); });
    EXPECT_TRUE(log().contains("typed through the remote desktop portal")) << log().toStdString();
    EXPECT_EQ(target.fieldText().trimmed(), portal.record.typed.trimmed());
}

}  // namespace
