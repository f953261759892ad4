#pragma once

#include "shell/MenuBarLabel.h"
#include "ui/main/MenuBarRows.h"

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
        // What the build offers: the menu says so in place of a command
        // that could only fail.
        MenuBarRows::Offers offers = {};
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
    MenuBarRows::Offers m_offers;
    MenuBarLabel m_label;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_statusRow = nullptr;
    QAction* m_modelRow = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
};
