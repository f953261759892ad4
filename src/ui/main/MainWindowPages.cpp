/*
 * Owns the page view models' shared dependencies and creates each page's view model on request,
 * parented to the QML object that asks. The reprocessing service is built lazily on first use and
 * then shared by every history view. Its analytics hook forwards through a member that can be set
 * later.
 */
#include "ui/main/MainWindowPages.h"

#include "app/AppState.h"
#include "views/ViewModelOwnership.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/TextprocDictationPasses.h"
#include "ui/main/HistoryViewModel.h"
#include "ui/main/HomeViewModel.h"
#include "ui/main/ModelPickerBinding.h"
#include "models/ui/ModelPickerViewModel.h"

#include <QLocale>

MainWindowPages::MainWindowPages(AppState& appState, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_passes(std::make_unique<TextprocDictationPasses>())
{
}

MainWindowPages::~MainWindowPages() = default;

void MainWindowPages::setAnalytics(ReprocessService::Analytics analytics) { m_analytics = std::move(analytics); }

// Creates the service once and then returns the same one. The model lookup holds its own QPointer
// copy and yields nullptr once AppState is gone.
ReprocessService& MainWindowPages::reprocess()
{
    if (!m_reprocess) {
        ReprocessService::Dependencies deps;
        deps.models = [state = m_appState] { return state ? state->services().modelManager : nullptr; };
        deps.clips = &DictationAudioStore::shared();
        deps.passes = m_passes.get();
        // Reads m_analytics on each event, so setAnalytics takes effect even after the service
        // exists.
        deps.analytics = [this](const QString& event, const QVariantMap& properties) {
            if (m_analytics)
                m_analytics(event, properties);
        };
        m_reprocess = std::make_unique<ReprocessService>(*m_appState, std::move(deps));
    }
    return *m_reprocess;
}

QObject* MainWindowPages::createHome(QObject* page)
{
    if (!m_appState)
        return nullptr;
    HomeViewModel::Options options;
    // The heat map's week starts on the system locale's first weekday.
    options.firstWeekday = QLocale().firstDayOfWeek();
    options.retryModelSetup = m_retryModelSetup;
    options.dismissReviewCard = m_dismissReviewCard;
    return new HomeViewModel(*m_appState, std::move(options), page);
}

QObject* MainWindowPages::createHistory(QObject* page)
{
    if (!m_appState)
        return nullptr;
    // Creates the shared reprocess service on the first history page.
    return new HistoryViewModel(*m_appState, DictationAudioStore::shared(), &reprocess(), std::chrono::milliseconds(1500), page);
}

QObject* MainWindowPages::createModelPicker(QObject* badge)
{
    if (!m_appState)
        return nullptr;
    auto* picker = soleModelOfView(new ModelPickerViewModel(), badge);
    bindModelPicker(*picker, *m_appState);
    return picker;
}
