/*
 * Exposes the sheet flags and the update status of the central state as properties. Each of the
 * four state signals feeds the one changed signal, so every property is re-read on any of them. A
 * destroyed state reads as all sheets closed with no inset.
 */
#include "ui/main/MainWindowSheets.h"

#include "app/AppState.h"

#include <variant>

MainWindowSheets::MainWindowSheets(AppState& appState, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
{
    for (auto signal : {&AppState::showCommandPaletteChanged, &AppState::showWhatsNewChanged,
                        &AppState::showReviewPromptChanged, &AppState::updateStatusChanged})
        connect(&appState, signal, this, &MainWindowSheets::changed);
}

bool MainWindowSheets::commandPaletteOpen() const { return m_appState && m_appState->showCommandPalette(); }

bool MainWindowSheets::whatsNewOpen() const { return m_appState && m_appState->showWhatsNew(); }

bool MainWindowSheets::reviewPromptOpen() const { return m_appState && m_appState->showReviewPrompt(); }

int MainWindowSheets::dockBottomInset() const
{
    // Any status but None shows the toast: an update status gives an inset of 80, no status gives
    // 0.
    const bool toastShown = m_appState && !std::holds_alternative<UpdateStatus::None>(m_appState->updateStatus().value);
    return toastShown ? 80 : 0;
}

void MainWindowSheets::closeCommandPalette()
{
    if (m_appState)
        m_appState->setShowCommandPalette(false);
}
