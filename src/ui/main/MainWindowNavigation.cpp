/*
 * Selects which page the main window shows and supplies the sidebar and status-bar texts. Other
 * parts of the app request pages by raising flags in AppState. Each flag's change signal triggers
 * consumeFlags, which selects the matching page and clears the flag, but only while the main
 * layout is shown. A static page table drives the sidebar rows, titles and QML view URLs. The
 * notes-focus flag in AppState is re-synced whenever the page or the onboarding state changes.
 */
#include "ui/main/MainWindowNavigation.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "app/DefaultsStore.h"
#include "overlay/ThemeColors.h"
#include "ui/main/MainWindowPages.h"
#include "ui/main/MainWindowSheets.h"

#include <QCoreApplication>

#include <array>

namespace {

// The flags that open a page, in the order their reactions are attached.
struct Request {
    // Page id that must match an id in pageTable, otherwise select ignores it.
    const char* page;
    // Whether the switch to this page animates; settings and feedback switch without animation.
    bool animated;
    // Reads whether the flag is raised.
    bool (*raised)(const AppState&);
    // Lowers the flag after the page is selected.
    void (*clear)(AppState&);
    // Change signal of the flag, connected to consumeFlags.
    void (AppState::*changed)();
};

// Builds a Request by pasting Flag into the three AppState names. For example, History yields
// shouldNavigateToHistory(), setShouldNavigateToHistory(false) and shouldNavigateToHistoryChanged.
#define WENDLE_REQUEST(page, animated, Flag)                                                                \
    Request                                                                                                 \
    {                                                                                                       \
        page, animated, [](const AppState& s) -> bool { return s.shouldNavigateTo##Flag(); },              \
            [](AppState& s) { s.setShouldNavigateTo##Flag(false); }, &AppState::shouldNavigateTo##Flag##Changed \
    }

// Order matters when several flags are raised together: each one selects its page in turn, so the
// last raised entry in this list wins. With settings and history both raised, history ends up
// shown and both flags are cleared.
const std::array requests{
    WENDLE_REQUEST("settings", false, Settings),   WENDLE_REQUEST("feedback", false, Feedback),
    WENDLE_REQUEST("history", true, History),      WENDLE_REQUEST("meetings", true, Meetings),
    WENDLE_REQUEST("notes", true, Notes),          WENDLE_REQUEST("transcribe", true, Transcribe),
};

#undef WENDLE_REQUEST

}  // namespace

// A function-local static, built on first use and shared by every instance.
const QList<MainWindowNavigation::Page>& MainWindowNavigation::pageTable()
{
    using R = Row;
    // One line per page. A page whose view is not built yet shows the
    // placeholder, which names the page.
    static const QList<Page> table{
        {"home", "Home", "house", R::navigation, "HomePage.qml"},
        {"history", "History", "clock", R::navigation, "HistoryPage.qml"},
        {"notes", "Notes", "note", R::navigation, "NotesPage.qml"},
        {"transcribe", "Transcribe", "document", R::navigation, "TranscriptionsPage.qml"},
        {"meetings", "Meetings", "people", R::navigation, "MeetingsPage.qml"},
        {"audioStudio", "Audio Studio", "waveform", R::navigation, "AudioStudioPage.qml"},
        {"research", "Research", "", R::none, "ResearchPage.qml"},
        {"api", "API", "code", R::navigation, "InlineAPISettings.qml"},
        {"feedback", "Feedback", "bubbles", R::footer, "FeedbackPage.qml"},
        {"settings", "Settings", "gear", R::footer, "SettingsPage.qml"},
    };
    return table;
}

MainWindowNavigation::MainWindowNavigation(AppState& appState, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_views(std::make_unique<MainWindowPages>(appState))
{
    // The page views are built in the initializer list and the overlays here; neither depends on
    // the other.
    m_sheets = std::make_unique<MainWindowSheets>(appState);

    for (const Request& request : requests)
        connect(&appState, request.changed, this, &MainWindowNavigation::consumeFlags);
    // Showing the main layout does not consume waiting flags; they stay raised until a flag
    // changes again. It does recheck notes focus and run the What's New check.
    connect(&appState, &AppState::hasCompletedOnboardingChanged, this, [this] {
        emit showsMainLayoutChanged();
        syncNotesFocus();
        if (showsMainLayout() && m_checkWhatsNew)
            m_checkWhatsNew();
    });
    connect(&appState, &AppState::dictationStateChanged, this, &MainWindowNavigation::dictationStatusChanged);
    connect(&appState, &AppState::colorThemeChanged, this, &MainWindowNavigation::dictationStatusChanged);
    connect(&appState, &AppState::loadedModelIdChanged, this, &MainWindowNavigation::dictationStatusChanged);
    connect(&appState, &AppState::modelSetupStateChanged, this, &MainWindowNavigation::dictationStatusChanged);
    connect(&appState.unsavedChanges(), &UnsavedChanges::changed, this, &MainWindowNavigation::unsavedChangesChanged);
    // A request made before the window existed waits for it.
    consumeFlags();
    syncNotesFocus();
}

MainWindowNavigation::~MainWindowNavigation() = default;

void MainWindowNavigation::setWhatsNewCheck(std::function<void()> check)
{
    m_checkWhatsNew = std::move(check);
    // A check installed after onboarding runs immediately instead of waiting for the next change.
    if (showsMainLayout() && m_checkWhatsNew)
        m_checkWhatsNew();
}

QObject* MainWindowNavigation::viewsObject() const { return m_views.get(); }
QObject* MainWindowNavigation::sheetsObject() const { return m_sheets.get(); }

bool MainWindowNavigation::showsMainLayout() const { return m_appState && m_appState->hasCompletedOnboarding(); }

void MainWindowNavigation::setCurrentPage(const QString& page) { select(page, true); }

void MainWindowNavigation::select(const QString& page, bool animated)
{
    // Reselecting the current page, or an id not in the table, emits nothing and leaves the
    // animation flag unchanged.
    if (page == m_currentPage || !pages().contains(page))
        return;
    m_currentPage = page;
    // Set before the signal because animateSelection shares the currentPageChanged notification.
    m_animateSelection = animated;
    syncNotesFocus();
    emit currentPageChanged();
}

QStringList MainWindowNavigation::pages() const
{
    QStringList ids;
    for (const Page& page : pageTable())
        ids << page.id;
    return ids;
}

// Research has row `none` in the table, so it appears only through the proxy exception below. It
// appears in the navigation list and in table order, after Audio Studio.
QVariantList MainWindowNavigation::rows(Row row) const
{
    // Research has a row only for a user who configured its proxy.
    const bool offersResearch = m_appState && m_appState->store().contains(QStringLiteral("agentProxyURL"));
    QVariantList list;
    for (const Page& page : pageTable()) {
        const bool listed = page.row == row || (row == Row::navigation && page.id == QLatin1String("research") &&
                                                offersResearch);
        if (listed)
            list << QVariantMap{{"page", page.id}, {"title", page.title}, {"icon", page.icon}};
    }
    return list;
}

QString MainWindowNavigation::title(const QString& page) const
{
    for (const Page& entry : pageTable()) {
        if (page == entry.id)
            return entry.title;
    }
    return {};
}

// Unknown ids give an empty QUrl.
QUrl MainWindowNavigation::viewUrl(const QString& page) const
{
    for (const Page& entry : pageTable()) {
        if (page == entry.id)
            return QUrl(QStringLiteral("qrc:/qt/qml/Wendle/") + entry.view);
    }
    return {};
}

void MainWindowNavigation::finishOnboarding()
{
    if (!m_appState)
        return;
    // Version is stored before the onboarding flag. The onboarding-changed reaction runs the
    // What's New check, and by then the running version is already marked seen. An empty version
    // is stored as no version.
    const QString version = QCoreApplication::applicationVersion();
    m_appState->setLastSeenWhatsNewVersion(version.isEmpty() ? std::nullopt : std::optional<QString>(version));
    m_appState->setHasCompletedOnboarding(true);
}

void MainWindowNavigation::openCommandPalette(const QString& source)
{
    Q_UNUSED(source);  // reported once the app has an analytics client
    // Before onboarding finishes the shortcut does nothing.
    if (m_appState && showsMainLayout())
        m_appState->setShowCommandPalette(true);
}

void MainWindowNavigation::consumeFlags()
{
    // Without the main layout, raised flags are left untouched so they can be acted on later.
    if (!m_appState || !showsMainLayout())
        return;
    for (const Request& request : requests) {
        if (request.raised(*m_appState)) {
            select(QString::fromLatin1(request.page), request.animated);
            // Cleared after selecting; the clear raises the changed signal again, and consumeFlags
            // then finds that flag lowered.
            request.clear(*m_appState);
        }
    }
}

void MainWindowNavigation::syncNotesFocus()
{
    // True only on the notes page with the main layout shown; during onboarding it is false
    // whatever the current page.
    if (m_appState)
        m_appState->setIsNotesTabFocused(showsMainLayout() && m_currentPage == QLatin1String("notes"));
}

QString MainWindowNavigation::unsavedChangesText() const
{
    return m_appState ? m_appState->unsavedChanges().message() : QString();
}

QString MainWindowNavigation::dictationStatusText() const
{
    if (!m_appState)
        return {};
    switch (m_appState->dictationState()) {
    case DictationState::Idle:
        // Idle is split by readiness, so an idle window with no usable model reads "No model"
        // rather than "Ready".
        switch (speechReadiness(*m_appState)) {
        case SpeechReadiness::ready: return QStringLiteral("Ready");
        case SpeechReadiness::settingUp: return QStringLiteral("Setting up");
        case SpeechReadiness::noModel: return QStringLiteral("No model");
        }
        return {};
    case DictationState::Recording: return QStringLiteral("Recording");
    case DictationState::Transcribing: return QStringLiteral("Transcribing");
    case DictationState::Injecting: return QStringLiteral("Pasting");
    }
    return {};
}

QColor MainWindowNavigation::dictationStatusColor() const
{
    if (!m_appState)
        return {};
    switch (m_appState->dictationState()) {
    // Green only when a dictation could start now.
    case DictationState::Idle:
        return speechReadiness(*m_appState) == SpeechReadiness::ready ? QColor::fromRgbF(0.2f, 0.85f, 0.4f)
                                                                      : QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    case DictationState::Recording: return QColor::fromRgbF(1.0f, 0.3f, 0.3f);
    case DictationState::Transcribing: return QColor::fromRgbF(1.0f, 0.7f, 0.2f);
    // Follows the theme, which is why colorThemeChanged is connected to dictationStatusChanged.
    case DictationState::Injecting: return ThemeColors::primaryColor(m_appState->colorTheme());
    }
    return {};
}
