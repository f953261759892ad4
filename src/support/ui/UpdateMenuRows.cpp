/*
 * Keeps two update rows and a separator at the top of a tray menu in step with AppState. refresh
 * asks availableRow and readyRow what to show, then sets each action's visibility and text. It
 * runs at construction, on four AppState signals, and each time the menu is about to open.
 * readyRow requires that no version is offered, so at most one row shows at a time.
 */
#include "support/ui/UpdateMenuRows.h"

#include "app/AppState.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

UpdateMenuRows::UpdateMenuRows(QMenu& menu, AppState& state, Actions actions, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_actions(std::move(actions))
{
    // With an empty menu, first is null and insertActions appends, so the rows still end up at the
    // top.
    QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().first();
    // The menu is the parent of the three actions, so they are destroyed with it.
    m_available = new QAction(QIcon::fromTheme(QStringLiteral("software-update-available")), QString(), &menu);
    m_ready = new QAction(QIcon::fromTheme(QStringLiteral("view-refresh")), QString(), &menu);
    m_separator = new QAction(&menu);
    m_separator->setSeparator(true);
    menu.insertActions(first, {m_available, m_ready, m_separator});
    connect(m_available, &QAction::triggered, this, [this] {
        if (m_actions.install)
            m_actions.install();
    });
    connect(m_ready, &QAction::triggered, this, [this] {
        if (m_actions.relaunch)
            m_actions.relaunch();
    });
    // The dictation signal is included because recording hides the ready row. A meeting has no
    // signal here, which is why aboutToShow also refreshes.
    for (auto signal : {&AppState::updateAvailableVersionChanged, &AppState::isUpdateStagedForInstallChanged,
                        &AppState::updateStagedVersionChanged, &AppState::dictationStateChanged})
        connect(&state, signal, this, &UpdateMenuRows::refresh);
    // The menu is built each time it opens, so a meeting that started since is seen.
    connect(&menu, &QMenu::aboutToShow, this, &UpdateMenuRows::refresh);
    refresh();
}

std::optional<UpdateMenuRows::Row> UpdateMenuRows::availableRow() const
{
    if (!m_state || !m_state->updateAvailableVersion())
        return std::nullopt;
    // For an offered version "2.1" the row reads "Update Available — v2.1".
    return Row{QStringLiteral("Update Available \u2014 v") + *m_state->updateAvailableVersion(), QStringLiteral("Install")};
}

std::optional<UpdateMenuRows::Row> UpdateMenuRows::readyRow() const
{
    // The ready row gives way to the available row whenever a newer version is offered, even if
    // one is already staged.
    if (!m_state || m_state->updateAvailableVersion() || !m_state->isUpdateStagedForInstall())
        return std::nullopt;
    // Relaunching would cut off a dictation or meeting, so the row stays hidden unless dictation
    // is Idle and no meeting is reported. With no meeting check given, meetings are not
    // considered.
    if (m_state->dictationState() != DictationState::Idle || (m_actions.isMeetingActive && m_actions.isMeetingActive()))
        return std::nullopt;
    const std::optional<QString> version = m_state->updateStagedVersion();
    // When no staged version is known, the row reads just "Update ready".
    return Row{version ? QStringLiteral("Update ready \u2014 v") + *version : QStringLiteral("Update ready"),
               QStringLiteral("Relaunch")};
}

void UpdateMenuRows::refresh()
{
    const auto apply = [](QAction* action, const std::optional<Row>& row) {
        action->setVisible(row.has_value());
        // Text is only set for a visible row. A hidden action keeps its old text.
        if (row)
            action->setText(row->text + QStringLiteral("    ") + row->button);
    };
    const std::optional<Row> available = availableRow();
    const std::optional<Row> ready = readyRow();
    apply(m_available, available);
    apply(m_ready, ready);
    // The separator only shows when a row does, so an idle menu has no stray line at the top.
    m_separator->setVisible(available || ready);
}
