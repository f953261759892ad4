#include "ui/main/MainWindowSheets.h"

#include "app/AppState.h"

#include <variant>

MainWindowSheets::MainWindowSheets(AppState& appState, Environment environment, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_environment(std::move(environment))
{
    for (auto signal : {&AppState::showCommandPaletteChanged, &AppState::showWhatsNewChanged,
                        &AppState::showReviewPromptChanged, &AppState::updateStatusChanged})
        connect(&appState, signal, this, &MainWindowSheets::changed);
}

bool MainWindowSheets::commandPaletteOpen() const { return m_appState && m_appState->showCommandPalette(); }

bool MainWindowSheets::whatsNewOpen() const
{
    // Without release notes the sheet would be empty: nothing is shown.
    return m_appState && m_appState->showWhatsNew() && m_environment.shortVersion && m_environment.hasReleaseNotes
           && m_environment.hasReleaseNotes(*m_environment.shortVersion);
}

bool MainWindowSheets::reviewPromptOpen() const { return m_appState && m_appState->showReviewPrompt(); }

bool MainWindowSheets::updateToastShown() const
{
    return m_appState && !std::holds_alternative<UpdateStatus::None>(m_appState->updateStatus().value);
}

QString MainWindowSheets::updateToastText() const
{
    if (!m_appState)
        return {};
    const auto& status = m_appState->updateStatus().value;
    if (const auto* available = std::get_if<UpdateStatus::Available>(&status))
        return QStringLiteral("Update available \u2014 v") + available->version;
    if (const auto* downloading = std::get_if<UpdateStatus::Downloading>(&status))
        return QStringLiteral("Downloading update\u2026 %1%").arg(int(downloading->progress * 100));
    if (const auto* error = std::get_if<UpdateStatus::Error>(&status))
        return error->message;
    if (std::holds_alternative<UpdateStatus::Checking>(status))
        return QStringLiteral("Checking for updates\u2026");
    if (std::holds_alternative<UpdateStatus::Installing>(status))
        return QStringLiteral("Installing update\u2026");
    if (std::holds_alternative<UpdateStatus::UpToDate>(status))
        return QStringLiteral("Wendle is up to date");
    return {};
}

void MainWindowSheets::checkWhatsNew()
{
    const auto& version = m_environment.shortVersion;
    if (!m_appState || !version)
        return;
    if (m_appState->lastSeenWhatsNewVersion() == *version)
        return;
    if (!m_environment.hasReleaseNotes || !m_environment.hasReleaseNotes(*version))
        return;
    m_appState->setShowWhatsNew(true);
}

void MainWindowSheets::closeCommandPalette()
{
    if (m_appState)
        m_appState->setShowCommandPalette(false);
}

void MainWindowSheets::whatsNewDismissed()
{
    if (!m_appState)
        return;
    m_appState->setShowWhatsNew(false);
    m_appState->setLastSeenWhatsNewVersion(m_environment.shortVersion);
}

void MainWindowSheets::reviewSubmitted(int rating, const QString& comment)
{
    Q_UNUSED(rating);
    Q_UNUSED(comment);  // the review event belongs to the analytics service, not built yet
    if (!m_appState)
        return;
    m_appState->setLastReviewSubmittedDate(QDateTime::currentDateTime());
    m_appState->setReviewCardDismissed(true);
}

void MainWindowSheets::reviewCancelled()
{
    if (!m_appState)
        return;
    m_appState->setLastReviewPromptDate(QDateTime::currentDateTime());
    m_appState->setShowReviewPrompt(false);
}

void MainWindowSheets::reviewClosed()
{
    if (m_appState)
        m_appState->setShowReviewPrompt(false);
}

void MainWindowSheets::reviewPromptDismissed()
{
    if (!m_appState)
        return;
    m_appState->setShowReviewPrompt(false);
    m_appState->setLastReviewPromptDate(QDateTime::currentDateTime());
}

void MainWindowSheets::installUpdate()
{
    if (m_environment.installUpdate)
        m_environment.installUpdate();
}

void MainWindowSheets::dismissUpdate()
{
    if (m_appState)
        m_appState->setUpdateStatus(UpdateStatus{UpdateStatus::None{}});
    if (m_environment.dismissUpdate)
        m_environment.dismissUpdate();
}

void MainWindowSheets::dismissUpdateError()
{
    if (m_environment.dismissError)
        m_environment.dismissError();
}
