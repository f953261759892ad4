/*
 * Builds and connects the desktop app's parts: appearance and colors, the central AppState, the
 * delegate, desktop notifications, startup wiring, navigation and the tray icon. The constructor
 * only wires them. start() launches the delegate, shows the tray, loads the QML main window and
 * ties the startup wiring to the window being shown. The tray's menu and a second launch come back
 * in through the open, check and handle methods, which forward to the delegate or the state.
 */
#include "app/shell/WendleApp.h"

#include "app/AppState.h"
#include "app/WendleLog.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppearanceController.h"
#include "app/shell/LiveServices.h"
#include "app/shell/ShellViews.h"
#include "app/shell/StartupWiring.h"
#include "app/shell/TrayIcon.h"
#include "app/shell/views/ThemePalette.h"
#include "meetings/MeetingsStorageMigration.h"
#include "overlay/AppIconManager.h"
#include "platform/desktop/DesktopColorScheme.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "support/SoftwareUpdater.h"
#include "ui/main/MainWindowNavigation.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

WendleApp::WendleApp(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_colorScheme(std::make_unique<DesktopColorScheme>(bus))
    , m_palette(std::make_unique<ThemePalette>())
    , m_appearance(std::make_unique<AppearanceController>(*m_colorScheme, *m_palette))
{
    AppState::Options options;
    options.services.migrateMeetingFlatFiles = [] { MeetingsStorageMigration::migrateFlatFilesIfNeeded(); };
    options.services.reconcileMeetingPaths = MeetingsStorageMigration::reconcileStoredPaths;
    // resolveDark combines the icon style with the current system darkness to pick between the
    // dark and light icon.
    options.services.drawAppIcon = [this](ColorTheme theme, AppIconStyle style) {
        const bool dark = AppIconManager::resolveDark(style, m_appearance->effectiveDark());
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(
            AppIconManager::renderIcon(AppIconManager::appIconSize, theme, dark))));
    };
    m_appState = std::make_unique<AppState>(std::move(options));
    // Needs the state built first, so it comes after the line above.
    m_appearance->follow(*m_appState);

    // This build has no working updater: update checks go to UnavailableUpdater.
    m_delegate = std::make_unique<AppDelegate>(m_appState->store(), std::make_unique<UnavailableUpdater>(),
                                               liveLaunchServices(m_appState->store()));
    m_notifications = std::make_unique<FreedesktopNotifications>(bus);
    // A user's answer to a notification is handled by the delegate.
    connect(m_notifications.get(), &NotificationCenter::responseReceived, m_delegate.get(),
            &AppDelegate::handleNotificationResponse);

    m_wiring = std::make_unique<StartupWiring>(
        *m_appState, *m_delegate, liveWiringServices(m_notifications.get()), [this](std::function<void()> onChange) {
            return connect(m_appearance.get(), &AppearanceController::effectiveAppearanceChanged, this,
                           [onChange] { onChange(); });
        });
    m_navigation = std::make_unique<MainWindowNavigation>(*m_appState);
    m_tray = std::make_unique<TrayIcon>(
        *m_appState, [this] { return m_appearance->effectiveDark(); },
        TrayIcon::Commands{
            [this] { openMainWindow(); },
            [this] {
                // The settings row first brings up the main window, then asks it to show settings.
                openMainWindow();
                openSettings();
            },
            [this] { checkForUpdates(); },
            [] { QApplication::quit(); },
        });
    // System dark-mode changes reach the tray here, since none of the AppState signals the tray
    // listens to carry them.
    connect(m_appearance.get(), &AppearanceController::effectiveAppearanceChanged, m_tray.get(), &TrayIcon::refresh);
}

WendleApp::~WendleApp() = default;

bool WendleApp::start()
{
    m_delegate->applicationDidFinishLaunching();
    m_tray->show();

    m_engine = std::make_unique<QQmlApplicationEngine>();
    registerShellViews(m_engine->rootContext(), this, m_navigation.get(), m_palette.get());
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/Main.qml")));
    // No root object, or one that is not a window, counts as a failed load.
    auto* window = m_engine->rootObjects().isEmpty() ? nullptr
                                                     : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    if (!window) {
        WendleLog::log(QStringLiteral("[App] the main window failed to load"));
        return false;
    }
    // The wiring runs every time the window's content is shown.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        // Hiding the window does nothing; each time it becomes visible again the wiring runs once
        // more.
        if (visible)
            m_wiring->run();
    });
    window->show();
    return true;
}

void WendleApp::openSettings()
{
    // The request is recorded in the state first; a visible window is also brought to the front
    // and focused.
    m_appState->setShouldNavigateToSettings(true);
    if (QWindow* window = AppDelegate::mainWindow(); window && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

void WendleApp::checkForUpdates() { m_delegate->checkForUpdates(); }

void WendleApp::openMainWindow() { m_delegate->setActivationPolicy(AppDelegate::ActivationPolicy::regular); }

void WendleApp::handleSecondLaunch()
{
    WendleLog::log(QStringLiteral("[App] another launch asked this instance to come forward"));
    const QWindow* window = AppDelegate::mainWindow();
    // The delegate is told whether the main window is already on screen.
    m_delegate->applicationShouldHandleReopen(window && window->isVisible());
}
