#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class QAction;
class QMenu;

// The tray menu's two update rows: "Update Available — v…" with Install while
// a version is offered, and "Update ready — v…" with Relaunch while a staged
// update waits and nothing is being recorded.
class UpdateMenuRows : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> install;
        std::function<void()> relaunch;
        std::function<bool()> isMeetingActive;
    };
    struct Row {
        QString text;
        QString button;
    };

    // Inserts the rows at the top of `menu`.
    UpdateMenuRows(QMenu& menu, AppState& state, Actions actions, QObject* parent = nullptr);

    // What the rows show for the state now; none where a row is hidden.
    std::optional<Row> availableRow() const;
    std::optional<Row> readyRow() const;

    QAction* availableAction() const { return m_available; }
    QAction* readyAction() const { return m_ready; }

private:
    void refresh();

    QPointer<AppState> m_state;
    Actions m_actions;
    QAction* m_available = nullptr;
    QAction* m_ready = nullptr;
    QAction* m_separator = nullptr;
};
