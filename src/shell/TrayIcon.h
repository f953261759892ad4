#pragma once

#include "shell/MenuBarLabel.h"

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
        // False in a build without an update feed: the menu says where
        // updates come from instead of offering a check.
        bool updateChecksOffered = true;
    };

    TrayIcon(AppState& appState, std::function<bool()> effectiveDark, Commands commands, QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();
    // Draws the picture again (theme, style or appearance changed).
    void refresh();

private:
    void buildMenu(const Commands& commands);

public:
    // Shows the dictation status and the loaded model as they are now.
    void refreshStatusRows();

    MenuBarLabel& label() { return m_label; }
    QMenu* menu() const { return m_menu.get(); }

private:
    QPointer<AppState> m_appState;
    std::function<bool()> m_effectiveDark;
    bool m_updateChecksOffered;
    MenuBarLabel m_label;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_statusRow = nullptr;
    QAction* m_modelRow = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
};
