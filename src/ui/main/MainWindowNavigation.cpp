#include "ui/main/MainWindowNavigation.h"

#include "app/AppState.h"

#include <array>

namespace {

struct Page {
    const char* id;
    const char* title;
    bool (*requested)(const AppState&);
    void (*clear)(AppState&);
    void (AppState::*changed)();
};

#define WENDLE_PAGE(id, title, Flag)                                                                          \
    Page                                                                                                      \
    {                                                                                                         \
        id, title, [](const AppState& s) -> bool { return s.shouldNavigateTo##Flag(); },                     \
            [](AppState& s) { s.setShouldNavigateTo##Flag(false); }, &AppState::shouldNavigateTo##Flag##Changed \
    }

const std::array pageTable{
    Page{"home", "Home", nullptr, nullptr, nullptr},
    WENDLE_PAGE("history", "History", History),
    WENDLE_PAGE("meetings", "Meetings", Meetings),
    WENDLE_PAGE("transcribe", "Transcribe", Transcribe),
    WENDLE_PAGE("notes", "Notes", Notes),
    Page{"audioStudio", "Audio Studio", nullptr, nullptr, nullptr},
    WENDLE_PAGE("settings", "Settings", Settings),
    WENDLE_PAGE("feedback", "Feedback", Feedback),
};

#undef WENDLE_PAGE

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
        if (page.requested && page.requested(*m_appState)) {
            setCurrentPage(QString::fromLatin1(page.id));
            page.clear(*m_appState);
        }
    }
}
