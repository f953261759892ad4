// Dictation on a Wayland session: the real app as a native Wayland client of
// a headless sway, a Qt field as a native Wayland window taking the text,
// the shortcut pressed through the commands a key bound in the desktop's
// settings runs, or through the desktop portal; the text typed by the
// compositor's virtual keyboard or the RemoteDesktop portal's keyboard; a
// region screenshot asked from the capsule and taken by the Screenshot portal.
#include "FakeDesktopPortal.h"
#include "RunningApp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    dictateInto(
        target, [&] { portal.shortcuts->press(QStringLiteral("push-to-talk"), true); },
        [&] { portal.shortcuts->press(QStringLiteral("push-to-talk"), false); });
    EXPECT_TRUE(log().contains("typed through the remote desktop portal")) << log().toStdString();
    EXPECT_EQ(target.fieldText().trimmed(), portal.record.typed.trimmed());
}

// The capsule's content on screen, from the compositor's tree; empty while
// it is not mapped.
QRect capsuleOnScreen()
{
    const QJsonObject tree =
        QJsonDocument::fromJson(commandOutput(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree"),
                                                                          QStringLiteral("-r")})
                                    .toUtf8())
            .object();
    std::function<QRect(const QJsonObject&)> find = [&find](const QJsonObject& node) -> QRect {
        if (node.value("name").toString().startsWith(QLatin1String("Wendle Recording")) && node.value("visible").toBool()) {
            const QJsonObject outer = node.value("rect").toObject();
            const QJsonObject inner = node.value("window_rect").toObject();
            return QRect(outer.value("x").toInt() + inner.value("x").toInt(),
                         outer.value("y").toInt() + inner.value("y").toInt(), inner.value("width").toInt(),
                         inner.value("height").toInt());
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
                const QRect found = find(child.toObject());
                if (!found.isEmpty())
                    return found;
            }
        }
        return {};
    };
    return find(tree);
}

// The pointer a user would click with, there before the app starts (the
// headless compositor's layout is one 1600 by 1000 output).
class Pointer {
public:
    Pointer()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(POINTER_CLICK), {QStringLiteral("1600"), QStringLiteral("1000")});
        ready_ = answered("ready");
    }
    ~Pointer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
    }
    bool ready() const { return ready_; }
    bool click(QPoint at)
    {
        process_.write(QStringLiteral("%1 %2\n").arg(at.x()).arg(at.y()).toUtf8());
        return answered("clicked");
    }

private:
    bool answered(const QByteArray& word)
    {
        while (process_.waitForReadyRead(10000)) {
            if (process_.readLine().trimmed() == word)
                return true;
        }
        return false;
    }
    QProcess process_;
    bool ready_ = false;
};

// The desktop's Screenshot portal answers with a picture of its own.
class WaylandScreenshotDictation : public WaylandDictation {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(portal.registered);
        if (qEnvironmentVariableIsEmpty("WENDLE_TEST_WAYLAND_UNAVAILABLE") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            ASSERT_TRUE(pointer.ready());
        }
        portal.screenshot->folder = QDir(wendle::test::scratchDir()).filePath("Pictures");
        portal.screenshot->picture = QImage(160, 90, QImage::Format_RGB32);
        portal.screenshot->picture.fill(Qt::darkMagenta);
        WaylandDictation::SetUp();
    }
    fake_portal::Portal portal;
    Pointer pointer;
};

TEST_F(WaylandScreenshotDictation, TheCapsulesControlTakesARegionAndTheTextStillReachesTheField)
{
    if (IsSkipped())
        return;
    EXPECT_TRUE(log().contains("Screenshots: the desktop's Screenshot portal")) << log().toStdString();
    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));

    QString capturedPath;
    dictateInto(
        target,
        [&] {
            runCommand(QStringLiteral("--start-dictation"));
            ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording started"); },
                                                std::chrono::seconds(30)));
            // Listening, the capsule carries the level meter and the control
            // (90 points together), wider than while it warms up. The
            // control is the last thing on its right, inside its 14-point
            // padding. Sway may still be placing the widened capsule when its
            // tree reports it there; a click that asked nothing is made again
            // where the capsule is then.
            QRect capsule;
            for (int attempt = 0; attempt < 3 && !log().contains("asking the desktop for a region"); ++attempt) {
                ASSERT_TRUE(wendle::test::waitUntil([&] { return (capsule = capsuleOnScreen()).width() > 200; }))
                    << windowsAndFocus().toStdString() << "\ncapsule width " << capsule.width();
                ASSERT_TRUE(pointer.click(QPoint(capsule.right() - 14 - 13, capsule.center().y())));
                wendle::test::waitUntil([&] { return log().contains("asking the desktop for a region"); },
                                        std::chrono::seconds(5));
            }
            const QRegularExpression captured(QStringLiteral("Screenshot captured: (\\S+)"));
            ASSERT_TRUE(wendle::test::waitUntil([&] { return captured.match(QString::fromUtf8(log())).hasMatch(); }))
                << log().toStdString() << "\ncapsule: " << capsule.x() << ',' << capsule.y() << ' ' << capsule.width()
                << 'x' << capsule.height() << "\nthe click reached the app below: " << target.printed("press:");
            capturedPath = captured.match(QString::fromUtf8(log())).captured(1);
            // The thumbnail joins the capsule.
            EXPECT_TRUE(wendle::test::waitUntil([&] { return capsuleOnScreen().width() > capsule.width(); }));
            EXPECT_EQ(QImage(capturedPath).pixelColor(4, 4), QColor(Qt::darkMagenta));
        },
        [&] { runCommand(QStringLiteral("--stop-dictation")); });

    ASSERT_EQ(portal.record.screenshotOptions.size(), 1);
    EXPECT_TRUE(portal.record.screenshotOptions.first().value("interactive").toBool());
    EXPECT_TRUE(log().contains("screenshot left on the clipboard, text typed")) << log().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !QFile::exists(capturedPath); }))
        << "the capture's file goes once delivered";
}

}  // namespace
