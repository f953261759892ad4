// The real app under a window manager, as a user meets it after onboarding:
// the main window is closed (the app stays in the background) and a second
// launch or the tray item brings it back, again and again.

#include "OneSetOfServices.h"
#include "StatusNotifierHost.h"
#include "WindowManagerClose.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using wendle::test::visibleWindows;
using wendle::test::waitUntil;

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

    // Starts the app and waits for its main window.
    void launchFirst()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        first.start(WENDLE_BINARY, {});
        ASSERT_TRUE(first.waitForStarted());
        QStringList shown;
        ASSERT_TRUE(waitUntil([&] {
            shown = windows();
            return !shown.isEmpty();
        }, std::chrono::seconds(90))) << output().toStdString();
        window = shown.first();
    }

    // The window's close button: the window goes, the app stays.
    void closeToTheBackground()
    {
        ASSERT_TRUE(closeThroughTheWindowManager(window));
        ASSERT_TRUE(waitUntil([&] { return windows().isEmpty(); }, std::chrono::seconds(30)))
            << "the window closes to the background\n" << output().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << output().toStdString();
    }

    // One main window is on screen again, its view shown for the nth time.
    void shownAgain(int showing)
    {
        // Closing lets go of the window's native window; it comes back as a new one.
        QStringList shown;
        ASSERT_TRUE(waitUntil([&] {
            shown = windows();
            return shown.size() == 1;
        }, std::chrono::seconds(30))) << "one main window comes back\n" << output().toStdString();
        window = shown.first();
        ASSERT_TRUE(waitUntil([&] { return output().count("[App] main window shown") == showing; },
                              std::chrono::seconds(30)))
            << output().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << output().toStdString();
    }

    QProcessEnvironment env;
    QProcess first;
    QString log;
    QString window;  // the main window's X11 id while it is shown
};

TEST_F(RelaunchBinaryTest, ASecondLaunchBringsTheClosedWindowBackEveryTime)
{
    launchFirst();
    constexpr int kRelaunches = 5;
    for (int relaunch = 1; relaunch <= kRelaunches; ++relaunch) {
        SCOPED_TRACE(relaunch);
        closeToTheBackground();

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(WENDLE_BINARY, {});
        ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch ends by itself";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);

        shownAgain(relaunch + 1);
        EXPECT_EQ(output().count("another launch asked this instance to come forward"), relaunch);
    }
    expectOneSetOfServicesAndACleanEnd(first, [this] { return output(); });
}

// Neither a tray nor a notification service (a bare window manager): the
// first close says in a small window of its own that Wendle still runs and how
// to get the window back; once it was on screen it is not said again.
TEST_F(RelaunchBinaryTest, WithoutATrayOrNotificationsTheFirstCloseExplainsItselfInAWindow)
{
    launchFirst();
    closeToTheBackground();
    QStringList notice;
    ASSERT_TRUE(waitUntil([&] {
        notice = visibleWindows("^Wendle is still running$");
        return !notice.isEmpty();
    }, std::chrono::seconds(30))) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return output().contains("told the user how to reopen the window, in a window"); },
                          std::chrono::seconds(30)))
        << output().toStdString();
    const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
    EXPECT_TRUE(DefaultsStore(QDir(data).filePath("defaults.sqlite3")).boolReading("didExplainReopenWithoutTray"));

    // The notice closes like any window.
    ASSERT_TRUE(closeThroughTheWindowManager(notice.first()));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows("^Wendle is still running$").isEmpty(); },
                          std::chrono::seconds(30)));
    ASSERT_EQ(first.state(), QProcess::Running) << output().toStdString();

    // Back, closed again, back again: the second close says nothing. The
    // hiding is logged before the window leaves the screen, so by the second
    // return any notice would have started.
    for (int showing = 2; showing <= 3; ++showing) {
        if (showing == 3)
            closeToTheBackground();
        QProcess again;
        again.setProcessEnvironment(env);
        again.start(WENDLE_BINARY, {});
        ASSERT_TRUE(again.waitForFinished(60000));
        shownAgain(showing);
    }
    EXPECT_EQ(output().count("the window closed on a desktop without a tray"), 1) << output().toStdString();
    EXPECT_TRUE(visibleWindows("^Wendle is still running$").isEmpty());
}

// With a panel's tray on the session bus the window closes to the tray
// item, and a click on the item or its "Open Wendle" row brings it back.
TEST_F(RelaunchBinaryTest, TheTrayItemBringsTheClosedWindowBackEveryTime)
{
    StatusNotifierHost tray;
    ASSERT_TRUE(tray.start());
    launchFirst();
    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, std::chrono::seconds(30)))
        << "the app's tray icon registers with the panel\n" << output().toStdString();
    const QString item = tray.items().first();
    const QStringList labels = tray.menuLabels(item);
    EXPECT_TRUE(labels.contains("Open Wendle")) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains("Quit Wendle")) << labels.join(", ").toStdString();

    constexpr int kShowings = 5;
    for (int showing = 1; showing <= kShowings; ++showing) {
        SCOPED_TRACE(showing);
        closeToTheBackground();
        // The icon's click and the menu's row, in turn.
        if (showing % 2 == 1)
            ASSERT_TRUE(tray.activate(item)) << output().toStdString();
        else
            ASSERT_TRUE(tray.clickMenuRow(item, "Open Wendle")) << output().toStdString();
        shownAgain(showing + 1);
    }
    EXPECT_EQ(output().count("another launch asked this instance to come forward"), 0);
    EXPECT_EQ(tray.items().size(), 1) << "one tray item for the whole run";
    expectOneSetOfServicesAndACleanEnd(first, [this] { return output(); });
}

}  // namespace
