// The real app under a window manager, as a user meets it after onboarding:
// the main window is closed (the app stays in the background) and a second
// launch brings it back, again and again.

#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace {

using wendle::test::visibleWindows;
using wendle::test::waitUntil;

// What a window's close button does: ask the window manager to close it,
// which hands the window the close request of the desktop's protocol.
void closeThroughTheWindowManager(const QString& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(windowId.toULong());
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // asked for by the user's own tools
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

class RelaunchBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString data =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        QDir().mkpath(data);
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        store.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        store.setString(QStringLiteral("lastSeenWhatsNewVersion"), QStringLiteral(WENDLE_VERSION));

        env = wendle::test::appEnvironment();
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        if (first.state() == QProcess::NotRunning)
            return;
        first.kill();
        first.waitForFinished(5000);
    }

    QString output()
    {
        log += QString::fromUtf8(first.readAll());
        return log;
    }

    static QStringList windows() { return visibleWindows("^Wendle$"); }

    QProcessEnvironment env;
    QProcess first;
    QString log;
};

TEST_F(RelaunchBinaryTest, ASecondLaunchBringsTheClosedWindowBackEveryTime)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    first.start(WENDLE_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] {
        shown = windows();
        return !shown.isEmpty();
    }, std::chrono::seconds(90))) << output().toStdString();
    QString window = shown.first();

    constexpr int kRelaunches = 5;
    for (int relaunch = 1; relaunch <= kRelaunches; ++relaunch) {
        SCOPED_TRACE(relaunch);
        closeThroughTheWindowManager(window);
        ASSERT_TRUE(waitUntil([&] { return windows().isEmpty(); }, std::chrono::seconds(30)))
            << "the window closes to the background\n" << output().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << output().toStdString();

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(WENDLE_BINARY, {});
        ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch ends by itself";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);

        // Closing lets go of the window's native window; it comes back as a new one.
        ASSERT_TRUE(waitUntil([&] {
            shown = windows();
            return shown.size() == 1;
        }, std::chrono::seconds(30))) << "one main window comes back\n" << output().toStdString();
        window = shown.first();
        ASSERT_TRUE(waitUntil([&] {
            return output().count("another launch asked this instance to come forward") == relaunch
                && output().count("MainWindowView onAppear") == relaunch + 1;
        }, std::chrono::seconds(30))) << output().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << output().toStdString();
    }

    const QString all = output();
    EXPECT_EQ(all.count("Installing the shared services"), 1) << all.toStdString();
    EXPECT_EQ(all.count("pipeline service installed"), 1);
    EXPECT_EQ(all.count("detection service installed"), 1);
    EXPECT_EQ(all.count("service was refused"), 0);

    // A crash after the last showing would show here as a crash exit.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000)) << output().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << output().toStdString();
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
