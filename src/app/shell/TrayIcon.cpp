/*
 * Shows the app in the system tray. The constructor builds a fixed context menu from the given
 * commands, and a MenuBarLabel draws the picture. Five AppState signals, or an outside call, run
 * refresh(), which passes recording, update and look to the label. The label's changed signal then
 * rebuilds the tray's icon.
 */
#include "app/shell/TrayIcon.h"

#include "app/AppState.h"
#include "overlay/AppIconManager.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppState& appState, std::function<bool()> effectiveDark, Commands commands, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_effectiveDark(std::move(effectiveDark))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(new QSystemTrayIcon(this))
{
    m_menu->addAction(QStringLiteral("Open Wendle"), this, commands.openMainWindow);
    QAction* settings = m_menu->addAction(QStringLiteral("Settings..."), this, commands.openSettings);
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    m_menu->addAction(QStringLiteral("Check for Updates\u2026"), this, commands.checkForUpdates);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Wendle"), this, commands.quit);
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Wendle"));
    // Only a plain click (Trigger) opens the main window, and only when that command was given; a
    // context click shows the menu instead.
    connect(m_tray, &QSystemTrayIcon::activated, this, [open = commands.openMainWindow](auto reason) {
        if (reason == QSystemTrayIcon::Trigger && open)
            open();
    });

    connect(&appState, &AppState::activeMeetingIdChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::updateAvailableVersionChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::appIconRevisionChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::colorThemeChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::appIconStyleChanged, this, &TrayIcon::refresh);
    connect(&m_label, &MenuBarLabel::changed, this, [this] {
        QIcon icon;
        // Drawn at 1x and 2x so the tray can use the sharper picture on high-density screens.
        for (qreal scale : {1.0, 2.0})
            icon.addPixmap(QPixmap::fromImage(m_label.currentIcon(scale)));
        m_tray->setIcon(icon);
    });
    // Gives the label its first state; the signals above only report later changes.
    refresh();
}

TrayIcon::~TrayIcon() { m_label.remove(); }

void TrayIcon::show()
{
    m_label.show();
    m_tray->show();
}

void TrayIcon::refresh()
{
    // The state is held through a QPointer, so once it is destroyed refresh does nothing.
    if (!m_appState)
        return;
    m_label.setRecording(m_appState->activeMeetingId().has_value());
    m_label.setUpdateAvailable(m_appState->updateAvailableVersion().has_value());
    m_label.setLook(m_appState->colorTheme(),
                    AppIconManager::resolveDark(m_appState->appIconStyle(), m_effectiveDark && m_effectiveDark()));
}
