#include "ui/main/MainWindowNavigation.h"

#include "app/AppState.h"

#include <array>

namespace {

struct Page {
    const char* id;
    const char* title;
    bool (AppState::*flag)() const;
    void (AppState::*clear)(bool);
    void (AppState::*changed)();
};

const std::array pageTable{
    Page{"home", "Home", nullptr, nullptr, nullptr},
    Page{"history", "History", &AppState::shouldNavigateToHistory, &AppState::setShouldNavigateToHistory,
         &AppState::shouldNavigateToHistoryChanged},
    Page{"meetings", "Meetings", &AppState::shouldNavigateToMeetings, &AppState::setShouldNavigateToMeetings,
         &AppState::shouldNavigateToMeetingsChanged},
    Page{"transcribe", "Transcribe", &AppState::shouldNavigateToTranscribe, &AppState::setShouldNavigateToTranscribe,
         &AppState::shouldNavigateToTranscribeChanged},
    Page{"notes", "Notes", &AppState::shouldNavigateToNotes, &AppState::setShouldNavigateToNotes,
         &AppState::shouldNavigateToNotesChanged},
    Page{"settings", "Settings", &AppState::shouldNavigateToSettings, &AppState::setShouldNavigateToSettings,
         &AppState::shouldNavigateToSettingsChanged},
    Page{"feedback", "Feedback", &AppState::shouldNavigateToFeedback, &AppState::setShouldNavigateToFeedback,
         &AppState::shouldNavigateToFeedbackChanged},
};

}  // namespace

MainWindowNavigation::MainWindowNavigation(AppState& appState, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
{
    for (const Page& page : pageTable) {
        if (page.changed)
            connect(&appState, page.changed, this, &MainWindowNavigation::consumeFlags);
    }
    // A request made before the window existed waits for it.
    consumeFlags();
}

void MainWindowNavigation::setCurrentPage(const QString& page)
{
    if (page == m_currentPage || !pages().contains(page))
        return;
    m_currentPage = page;
    emit currentPageChanged();
}

QStringList MainWindowNavigation::pages() const
{
    QStringList ids;
    for (const Page& page : pageTable)
        ids << QString::fromLatin1(page.id);
    return ids;
}

QString MainWindowNavigation::title(const QString& page) const
{
    for (const Page& entry : pageTable) {
        if (page == QLatin1String(entry.id))
            return QString::fromLatin1(entry.title);
    }
    return {};
}

void MainWindowNavigation::consumeFlags()
{
    if (!m_appState)
        return;
    for (const Page& page : pageTable) {
        if (page.flag && (m_appState.data()->*page.flag)()) {
            setCurrentPage(QString::fromLatin1(page.id));
            (m_appState.data()->*page.clear)(false);
        }
    }
}
