/*
 * Tests the shell's parts in process against a real AppState over a DefaultsStore file in the
 * scratch folder. MainWindowNavigation consumes the navigation flags raised on AppState.
 * AppearanceController combines the appearance mode with the desktop's scheme to colour a
 * ThemePalette. TrayIcon follows meeting, update, dictation and model state and runs the command
 * each menu row was given. WendleApp's settings and update commands are checked with no main
 * window open. SetUp builds the store and then the state over it; the last test drops both and
 * uses the app's own state instead.
 */
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceController.h"
#include "shell/TrayIcon.h"
#include "shell/WendleApp.h"
#include "views/ThemePalette.h"
#include "platform/desktop/DesktopColorScheme.h"
#include "support/TestSupport.h"
#include "ui/main/MainWindowNavigation.h"

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A real central state over a store in the test's own folder.
class ShellPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        // AppState gets only the raw pointer, so the store has to outlive it.
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
    }
    // Declared before appState so that it is destroyed after it.
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
};

TEST_F(ShellPartsTest, NavigationFlagsSelectTheirPageAndAreCleared)
{
    // Each case reaches a setter through a member pointer and reads the same flag back through a
    // lambda, so one loop covers all six pages.
    struct Case {
        void (AppState::*request)(bool);
        bool (*pending)(const AppState&);
        QString page;
    };
    const Case cases[] = {
        {&AppState::setShouldNavigateToSettings, [](const AppState& s) -> bool { return s.shouldNavigateToSettings(); }, "settings"},
        {&AppState::setShouldNavigateToMeetings, [](const AppState& s) -> bool { return s.shouldNavigateToMeetings(); }, "meetings"},
        {&AppState::setShouldNavigateToHistory, [](const AppState& s) -> bool { return s.shouldNavigateToHistory(); }, "history"},
        {&AppState::setShouldNavigateToTranscribe, [](const AppState& s) -> bool { return s.shouldNavigateToTranscribe(); }, "transcribe"},
        {&AppState::setShouldNavigateToNotes, [](const AppState& s) -> bool { return s.shouldNavigateToNotes(); }, "notes"},
        {&AppState::setShouldNavigateToFeedback, [](const AppState& s) -> bool { return s.shouldNavigateToFeedback(); }, "feedback"},
    };
    appState->setHasCompletedOnboarding(true);
    MainWindowNavigation navigation(*appState);
    EXPECT_EQ(navigation.currentPage(), "home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        // Going home first means the page seen after the request can only come from that request,
        // not from the previous case.
        navigation.setCurrentPage("home");
        (appState.get()->*c.request)(true);
        EXPECT_EQ(navigation.currentPage(), c.page);
        EXPECT_FALSE(c.pending(*appState)) << "the window clears the flag it consumed";
    }
}

TEST_F(ShellPartsTest, RequestMadeBeforeTheWindowWaitsForIt)
{
    appState->setHasCompletedOnboarding(true);
    // The flag is raised before any navigation exists; constructing one must select the page and
    // clear the flag.
    appState->setShouldNavigateToSettings(true);
    MainWindowNavigation navigation(*appState);
    EXPECT_EQ(navigation.currentPage(), "settings");
    EXPECT_FALSE(appState->shouldNavigateToSettings());
    navigation.setCurrentPage("nowhere");
    EXPECT_EQ(navigation.currentPage(), "settings") << "unknown pages are not selected";
}

TEST_F(ShellPartsTest, AppearanceModeDecidesUnlessItFollowsTheDesktop)
{
    struct Case {
        AppearanceMode mode;
        bool desktopDark;
        bool dark;
    };
    // Explicit light and dark ignore the desktop; only system copies it, once for a dark desktop
    // and once for a light one.
    const Case cases[] = {
        {AppearanceMode::light, true, false}, {AppearanceMode::dark, false, true},
        {AppearanceMode::system, true, true}, {AppearanceMode::system, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppearanceController::isDark(c.mode, c.desktopDark), c.dark) << rawValue(c.mode).toStdString();
}

TEST_F(ShellPartsTest, SwitchingTheModeRecoloursAtOnce)
{
    // The scheme is given a connection named "no bus", and this white window colour is the light
    // desktop that the system-mode check below expects.
    QPalette light = QGuiApplication::palette();
    light.setColor(QPalette::Window, Qt::white);
    QGuiApplication::setPalette(light);
    DesktopColorScheme desktop(QDBusConnection(QStringLiteral("no bus")));
    ThemePalette palette;
    AppearanceController appearance(desktop, palette);
    appState->setAppearanceMode(AppearanceMode::dark);
    appearance.follow(*appState);
    EXPECT_TRUE(palette.dark());

    // The spy starts after the first follow, so dark to system (light) counts as one change and
    // system to light as none.
    QSignalSpy changes(&appearance, &AppearanceController::effectiveAppearanceChanged);
    appState->setAppearanceMode(AppearanceMode::system);
    EXPECT_FALSE(palette.dark()) << "the desktop is light";
    appState->setAppearanceMode(AppearanceMode::light);
    EXPECT_EQ(changes.count(), 1) << "light to light is no change";
    appState->setColorTheme(ColorTheme::ember);
    EXPECT_EQ(palette.accent(), QColor::fromRgbF(1.0f, 0.3f, 0.15f));
}

TEST_F(ShellPartsTest, TrayFollowsMeetingsUpdatesAndOffersItsCommands)
{
    QStringList commands;
    // Callbacks are passed as open, settings, updates, quit, feedback, yet the menu triggers
    // feedback before quit, so the recorded order is the menu's order.
    TrayIcon tray(*appState, [] { return true; },
                  {[&] { commands << "open"; }, [&] { commands << "settings"; }, [&] { commands << "updates"; },
                   [&] { commands << "quit"; }, [&] { commands << "feedback"; }});
    tray.show();
    EXPECT_EQ(tray.label().currentPicture(), MenuBarLabel::Picture::plain);
    appState->setUpdateAvailableVersion(QStringLiteral("2.0.0"));
    // An available update switches the picture to the update badge.
    EXPECT_EQ(tray.label().currentPicture(), MenuBarLabel::Picture::updateBadge);
    appState->setActiveMeetingId(QUuid::createUuid());
    // An active meeting outranks the update badge; ending it falls back to the update badge, not
    // the plain picture.
    EXPECT_EQ(tray.label().currentPicture(), MenuBarLabel::Picture::recordingBadge);
    EXPECT_TRUE(tray.label().isBlinking());
    appState->setActiveMeetingId(std::nullopt);
    EXPECT_EQ(tray.label().currentPicture(), MenuBarLabel::Picture::updateBadge);

    QStringList labels;
    for (QAction* action : tray.menu()->actions()) {
        // Disabled rows are skipped, so the status rows at the top are neither listed nor
        // triggered.
        if (action->isSeparator() || !action->isEnabled())
            continue;
        labels << action->text();
        action->trigger();
    }
    EXPECT_EQ(labels, (QStringList{"Open Wendle", "Settings...", "Check for Updates...", "Send Feedback...", "Quit Wendle"}));
    EXPECT_EQ(commands, (QStringList{"open", "settings", "updates", "feedback", "quit"}));
    // Positions count every action, separators and status rows included; the row at index 4 must
    // carry Ctrl+,.
    EXPECT_EQ(tray.menu()->actions().at(4)->shortcut(), QKeySequence("Ctrl+,"));

    // The status rows follow the dictation and the model in place.
    appState->setDictationState(DictationState::Recording);
    // The two status rows keep their places and change only their text.
    EXPECT_EQ(tray.menu()->actions().at(0)->text(), "Recording...");
    appState->setLoadedModelId(QString("whisper-tiny.en"));
    EXPECT_EQ(tray.menu()->actions().at(1)->text(), "Whisper Tiny (English)");
}

TEST_F(ShellPartsTest, SettingsCommandWithTheWindowClosedOnlyLeavesTheRequest)
{
    // The app makes its own AppState, so the fixture's state and store are released first.
    appState.reset();
    store.reset();
    WendleApp app(QDBusConnection(QStringLiteral("no bus")));
    app.appState().setHasCompletedOnboarding(true);
    // With no window open, the command only leaves the request, which the navigation shows as the
    // settings page.
    app.openSettings();
    EXPECT_EQ(app.navigation().currentPage(), "settings") << "the window opens on the settings page";
    EXPECT_EQ(AppDelegate::mainWindow(), nullptr) << "no window opens";
    // Checking for updates also leaves the main window unopened.
    app.checkForUpdates();
    EXPECT_EQ(AppDelegate::mainWindow(), nullptr);
}

}  // namespace
