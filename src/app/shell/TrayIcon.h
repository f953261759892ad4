#pragma once

#include "app/shell/MenuBarLabel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AppState;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The app's icon in the system tray, its picture kept by a MenuBarLabel from
// the central state, and its menu.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    struct Commands {
        std::function<void()> openMainWindow;
        std::function<void()> openSettings;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
        std::function<void()> sendFeedback;
        // The update banners; empty while the build has no update driver.
        std::function<void()> installUpdate;
        std::function<void()> relaunchToUpdate;
    };

    TrayIcon(AppState& appState, std::function<bool()> effectiveDark, Commands commands, QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();
    // Draws the picture again (theme, style or appearance changed).
    void refresh();
    // Builds the menu's rows again from the central state.
    void rebuildMenu();

    MenuBarLabel& label() { return m_label; }
    QMenu* menu() const { return m_menu.get(); }

private:
    QPointer<AppState> m_appState;
    std::function<bool()> m_effectiveDark;
    MenuBarLabel m_label;
    Commands m_commands;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
};
