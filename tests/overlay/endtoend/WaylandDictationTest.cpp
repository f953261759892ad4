// Dictation on a Wayland session: the real app as a native Wayland client of
// a headless sway, a Qt field as a native Wayland window taking the text,
// the shortcut pressed through the commands a key bound in the desktop's
// settings runs, or through the desktop portal; the text typed by the
// compositor's virtual keyboard or the RemoteDesktop portal's keyboard; a
// region screenshot asked from the capsule and taken by the Screenshot portal.
#include "FakeDesktopPortal.h"
#include "RunningApp.h"
#include "../../platform/desktop/FakeNotificationServer.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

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

    // The compositor's view of the screen, through its screencopy protocol.
    static QImage screen()
    {
        QProcess grim;
        grim.start(QStringLiteral("grim"), {QStringLiteral("-")});
        if (!grim.waitForFinished(30000))
            return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PNG");
    }

    // Every window sway manages, tiled or floating.
    static QList<QJsonObject> swayWindows()
    {
        const QJsonObject tree =
            QJsonDocument::fromJson(
                commandOutput(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}).toUtf8())
                .object();
        QList<QJsonObject> windows;
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.contains(QStringLiteral("pid")))
                windows.append(node);
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        walk(tree);
        return windows;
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
    // No Screenshot portal on this bus: no capture control, and the notice
    // once, at the first recording.
    EXPECT_TRUE(log().contains("Screenshots: no Screenshot portal")) << log().toStdString();
    EXPECT_EQ(log().count("this session offers no screen capture"), 1) << log().toStdString();
}

// The capsule is drawn on the compositor's overlay layer: at the top centre
// over the tiled field, which keeps its whole place and the focus.
TEST_F(WaylandDictation, TheCapsuleFloatsAtTheTopCentreWhileTheFieldKeepsTheFocus)
{
    Target target(DICTATION_TARGET, {}, waylandTarget());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    const auto targetWindow = [&] {
        for (const QJsonObject& window : swayWindows())
            if (window.value(QStringLiteral("pid")).toInteger() == target.pid())
                return window;
        return QJsonObject();
    };
    ASSERT_TRUE(wendle::test::waitUntil([&] { return targetWindow().value(QStringLiteral("focused")).toBool(); }))
        << windowsAndFocus().toStdString();
    // Sway lays the new window out in steps (a title bar comes after the
    // first frame): the picture to compare with is taken once it holds still.
    QJsonObject placeBefore;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        const QJsonObject place = targetWindow().value(QStringLiteral("rect")).toObject();
        const bool still = place == placeBefore;
        placeBefore = place;
        QThread::msleep(300);
        return still;
    }));
    const QImage before = screen();
    ASSERT_FALSE(before.isNull());

    // Of a band of the screen, how many pixels differ between two pictures.
    const auto changed = [](const QImage& a, const QImage& b, const QRect& band) {
        int count = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                count += a.pixel(x, y) != b.pixel(x, y);
        return double(count) / double(band.width() * band.height());
    };
    // The capsule: some 120 px wide and 30 high, 8 px under the top edge.
    const QRect capsuleBand(before.width() / 2 - 50, 12, 100, 20);
    const QRect rightOfIt(before.width() - 110, 12, 100, 20);
    const auto checkCapsule = [&] {
        QImage now;
        EXPECT_TRUE(wendle::test::waitUntil([&] {
            now = screen();
            return !now.isNull() && changed(before, now, capsuleBand) > 0.5;
        })) << "no capsule at the top centre";
        EXPECT_LT(changed(before, now, rightOfIt), 0.05);

        const QJsonObject window = targetWindow();
        EXPECT_TRUE(window.value(QStringLiteral("focused")).toBool()) << windowsAndFocus().toStdString();
        const QJsonObject place = window.value(QStringLiteral("rect")).toObject();
        EXPECT_EQ(place, placeBefore) << QJsonDocument(place).toJson(QJsonDocument::Compact).toStdString() << " was "
                                      << QJsonDocument(placeBefore).toJson(QJsonDocument::Compact).toStdString();
        for (const QJsonObject& other : swayWindows())
            EXPECT_NE(other.value(QStringLiteral("name")).toString(), QStringLiteral("Wendle Recording"));
    };
    const auto startDictation = [&] { runCommand(QStringLiteral("--start-dictation")); };
    const auto stopDictation = [&] { runCommand(QStringLiteral("--stop-dictation")); };
    dictateInto(target, startDictation, [&] {
        checkCapsule();
        stopDictation();
    });
    EXPECT_TRUE(log().contains("Overlay: on the compositor's layer shell")) << log().toStdString();

    // Every showing is a new surface on the layer: the capsule is back for
    // the next recording, and gone after it.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return changed(before, screen(), capsuleBand) < 0.05; }))
        << "the capsule stayed after the dictation";
    const qsizetype recordings = log().count("Recording started");
    startDictation();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().count("Recording started") > recordings; }));
    checkCapsule();
    stopDictation();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return changed(before, screen(), capsuleBand) < 0.05; }));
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
    // The capsule sits 8 px under the top edge of the 1600 px wide output,
    // centred, about 30 px high, black: where its row 19 px down is black and
    // differs from `before`, the picture without it, is where it is now (its
    // soft shadow around it is not black).
    static QRect capsuleOnScreen(const QImage& before)
    {
        const QImage now = screen();
        if (now.isNull() || now.size() != before.size())
            return {};
        const int middle = before.width() / 2;
        const int row = 8 + 19;
        const auto black = [](QRgb pixel) { return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40; };
        int right = -1;
        for (int x = middle; x < middle + 400 && x < now.width(); ++x)
            if (now.pixel(x, row) != before.pixel(x, row) && black(now.pixel(x, row)))
                right = x;
        if (right < 0)
            return {};
        return QRect(QPoint(2 * middle - right, 8), QPoint(right, 8 + 29));
    }

    // The screen once its top band holds still, as the target settles in.
    static QImage settledScreen()
    {
        QImage last;
        QImage now;
        const QRect band(0, 0, 1600, 60);
        wendle::test::waitUntil([&] {
            last = now;
            QThread::msleep(300);
            now = screen();
            return !last.isNull() && !now.isNull() && last.copy(band) == now.copy(band);
        });
        return now;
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

    const QImage before = settledScreen();
    ASSERT_FALSE(before.isNull());
    QString capturedPath;
    dictateInto(
        target,
        [&] {
            runCommand(QStringLiteral("--start-dictation"));
            ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording started"); },
                                                std::chrono::seconds(30)));
            // Listening, the capsule carries the level meter and the control
            // (98 points together), wider than while it warms up. The
            // control is the last thing on its right, inside its 16-point
            // margin. The picture may show the widened capsule a frame
            // before it takes the pointer there; a click that asked nothing
            // is made again.
            QRect capsule;
            for (int attempt = 0; attempt < 3 && !log().contains("asking the desktop for a region"); ++attempt) {
                ASSERT_TRUE(wendle::test::waitUntil([&] { return (capsule = capsuleOnScreen(before)).width() > 200; }))
                    << "capsule width " << capsule.width();
                ASSERT_TRUE(pointer.click(QPoint(capsule.right() - 16 - 13, capsule.center().y())));
                wendle::test::waitUntil([&] { return log().contains("asking the desktop for a region"); },
                                        std::chrono::seconds(5));
            }
            const QRegularExpression captured(QStringLiteral("Screenshot captured: (\\S+)"));
            ASSERT_TRUE(wendle::test::waitUntil([&] { return captured.match(QString::fromUtf8(log())).hasMatch(); }))
                << log().toStdString() << "\ncapsule: " << capsule.x() << ',' << capsule.y() << ' ' << capsule.width()
                << 'x' << capsule.height() << "\nthe click reached the app below: " << target.printed("press:");
            capturedPath = captured.match(QString::fromUtf8(log())).captured(1);
            // The thumbnail joins the capsule.
            EXPECT_TRUE(wendle::test::waitUntil([&] { return capsuleOnScreen(before).width() > capsule.width(); }));
            EXPECT_EQ(QImage(capturedPath).pixelColor(4, 4), QColor(Qt::darkMagenta));
        },
        [&] { runCommand(QStringLiteral("--stop-dictation")); });

    ASSERT_EQ(portal.record.screenshotOptions.size(), 1);
    EXPECT_TRUE(portal.record.screenshotOptions.first().value("interactive").toBool());
    EXPECT_TRUE(log().contains("screenshot left on the clipboard, text typed")) << log().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !QFile::exists(capturedPath); }))
        << "the capture's file goes once delivered";
}

// The desktop's notification server, on the test's bus before the app starts:
// what keeps a dictation from starting reaches it, as no toast window can be
// placed on a Wayland session.
class WaylandNoticeDictation : public WaylandDictation {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(notices.start());
        WaylandDictation::SetUp();
    }

    // The bodies of the notices the app posted so far.
    QStringList noticeBodies() const
    {
        QStringList bodies;
        for (const FakeNotificationServer::Notice& notice : notices.notices())
            bodies << notice.body;
        return bodies;
    }

    FakeNotificationServer notices;
};

TEST_F(WaylandNoticeDictation, NoScreenCaptureInTheSessionIsANoticeAtTheFirstRecording)
{
    if (IsSkipped())
        return;
    runCommand(QStringLiteral("--start-dictation"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording started"); }, std::chrono::seconds(30)))
        << log().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !notices.notices().isEmpty(); })) << log().toStdString();
    EXPECT_EQ(noticeBodies(), QStringList{"Screen capture is not available. Screenshots need an X11 session or the "
                                          "desktop's Screenshot portal."});
    runCommand(QStringLiteral("--stop-dictation"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return log().contains("Recording stopped"); }, std::chrono::seconds(30)));
}

class WaylandNoModelNoticeDictation : public WaylandNoticeDictation {
protected:
    WaylandNoModelNoticeDictation() { serveModel = false; }
};

TEST_F(WaylandNoModelNoticeDictation, ADictationWithoutAModelSaysWhyInANoticeAndAgainAtTheNextTry)
{
    if (IsSkipped())
        return;
    const QRegularExpression notReady(
        QStringLiteral("^(No model available\\. Open Wendle to download one\\.|Model is downloading \\(\\d+%\\)\\.\\.\\. "
                       "please wait|Model is loading\\.\\.\\. almost ready|No speech model is downloaded yet\\. Get one in "
                       "Settings \u2192 Speech \u2192 Models\\.)$"));
    runCommand(QStringLiteral("--start-dictation"));
    // Each try is a launch of its own that hands the command over, which on
    // a loaded machine takes many seconds.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return notices.notices().size() == 1; }, std::chrono::seconds(60)))
        << log().toStdString();
    EXPECT_TRUE(log().contains("startRecording FAILED \u2014 no model loaded")) << log().toStdString();
    EXPECT_TRUE(notReady.match(notices.notices().first().body).hasMatch()) << notices.notices().first().body.toStdString();
    EXPECT_EQ(notices.notices().first().summary, "Wendle");
    EXPECT_FALSE(log().contains("Recording started"));

    // The next try replaces the notice rather than piling up another.
    runCommand(QStringLiteral("--start-dictation"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return notices.notices().size() == 2; }, std::chrono::seconds(60)))
        << log().toStdString();
    EXPECT_EQ(notices.notices().at(1).id, notices.notices().at(0).id);
}

}  // namespace
