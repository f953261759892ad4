#include "app/DefaultsStore.h"
#include "shell/TraylessCloseNotice.h"
#include "platform/desktop/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RecordedNotices : public NotificationCenter {
public:
    void post(const UserNotification& notification) override { posted.append(notification); }
    void checkAvailability(std::function<void(bool)> done) override { done(serverAnswers); }
    QList<UserNotification> posted;
    bool serverAnswers = true;
};

// The small window that stands in for a notification: what it was asked to
// show, and the report of it being on screen, which the test gives or keeps.
struct RecordedWindows {
    QStringList titles;
    QList<std::function<void()>> onScreen;
};

// Closing the window on a desktop with or without a tray, the way a user does:
// the window is shown, then hidden.
class TraylessCloseNoticeTest : public ::testing::Test {
protected:
    void SetUp() override { store = openStore(); }

    std::unique_ptr<DefaultsStore> openStore() const
    {
        return std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    }

    std::unique_ptr<TraylessCloseNotice> notice(bool trayAvailable)
    {
        auto made = std::make_unique<TraylessCloseNotice>(
            *store, notices, [trayAvailable] { return trayAvailable; },
            [this](const QString& title, const QString&, std::function<void()> shown) {
                windows.titles << title;
                windows.onScreen << std::move(shown);
            });
        made->watch(&window);
        return made;
    }

    void closeWindow()
    {
        window.show();
        window.hide();
    }

    std::unique_ptr<DefaultsStore> store;
    RecordedNotices notices;
    RecordedWindows windows;
    QWindow window;
};

TEST_F(TraylessCloseNoticeTest, WithoutATrayTheFirstCloseSaysHowToGetTheWindowBackOnceForGood)
{
    {
        const auto watcher = notice(false);
        closeWindow();
        ASSERT_EQ(notices.posted.size(), 1);
        EXPECT_EQ(notices.posted[0].title, "Wendle is still running");
        EXPECT_TRUE(notices.posted[0].body.contains("Open Wendle from your applications"));
        closeWindow();
        EXPECT_EQ(notices.posted.size(), 1) << "said once, not at every close";
    }
    // The next launch reads the same store: nothing more is said.
    store = openStore();
    const auto nextLaunch = notice(false);
    closeWindow();
    EXPECT_EQ(notices.posted.size(), 1);
}

// No notification service answers: the notice comes in a window of its own,
// and counts as said only once that window is on screen.
TEST_F(TraylessCloseNoticeTest, WithoutANotificationServiceTheNoticeComesInAWindowAndCountsOnceShown)
{
    notices.serverAnswers = false;
    {
        const auto watcher = notice(false);
        closeWindow();
        EXPECT_TRUE(notices.posted.isEmpty());
        ASSERT_EQ(windows.titles, QStringList{"Wendle is still running"});
        EXPECT_FALSE(store->boolReading(TraylessCloseNotice::shownKey)) << "not yet on screen";
        closeWindow();
        EXPECT_EQ(windows.titles.size(), 1) << "one window while the first is on its way";
        windows.onScreen.first()();
        EXPECT_TRUE(store->boolReading(TraylessCloseNotice::shownKey));
    }
    store = openStore();
    const auto nextLaunch = notice(false);
    closeWindow();
    EXPECT_EQ(windows.titles.size(), 1) << "said once for good";
}

TEST_F(TraylessCloseNoticeTest, ANoticeWindowThatNeverShowedIsTriedAgainAtTheNextLaunch)
{
    notices.serverAnswers = false;
    {
        const auto watcher = notice(false);
        closeWindow();
        ASSERT_EQ(windows.titles.size(), 1);
    }
    EXPECT_FALSE(store->boolReading(TraylessCloseNotice::shownKey));
    store = openStore();
    const auto nextLaunch = notice(false);
    closeWindow();
    EXPECT_EQ(windows.titles.size(), 2);
}

TEST_F(TraylessCloseNoticeTest, WithATrayOrWhileQuittingNothingIsSaid)
{
    {
        const auto withTray = notice(true);
        closeWindow();
        EXPECT_TRUE(notices.posted.isEmpty()) << "the tray icon is the way back";
        EXPECT_TRUE(windows.titles.isEmpty());
    }
    EXPECT_FALSE(store->boolReading(TraylessCloseNotice::shownKey)) << "kept for a desktop that loses its tray";

    const auto withoutTray = notice(false);
    window.show();
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    window.hide();
    EXPECT_TRUE(notices.posted.isEmpty()) << "quitting is not closing";
    EXPECT_TRUE(windows.titles.isEmpty());
}

}  // namespace
