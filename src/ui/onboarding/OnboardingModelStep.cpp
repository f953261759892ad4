/*
 * Backs the model step's card: every property is computed on demand from the model manager and the
 * central state, and the constructor forwards four state signals as the single changed signal so
 * the card re-reads them all. Pressing download fills a shared Run with copies of what the work
 * needs and starts a coroutine that joins a running download of the model or starts one, then
 * loads it, prepares vocabulary biasing from the personal dictionary and selects it. The coroutine
 * reports only through the central state and analytics, and it re-checks the guarded state pointer
 * after each await.
 */
#include "ui/onboarding/OnboardingModelStep.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "base/WendleLog.h"
#include "cloud/SignalLatch.h"
#include "models/FoundModelFile.h"
#include "models/ModelManaging.h"
#include "models/records/ByteCountText.h"
#include "models/records/ModelCatalog.h"
#include "models/records/ModelSetupState.h"

#include <QCoroTask>
#include <QTimer>

namespace {

// Gap between checks while waiting on a download of the same model that something else started; a
// 1 s wait takes about ten checks.
constexpr std::chrono::milliseconds joinPollInterval{100};

// Suspends the calling coroutine without blocking the event loop: the single-shot timer fires the
// latch, and the coroutine awaits the latch. Both objects live in the coroutine frame, so they
// stay alive for the whole wait.
QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    SignalLatch latch;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &latch, &SignalLatch::fire);
    timer.start(duration);
    co_await latch.fired();
}

// The setter is called only when an entry was actually removed, so an id with no entry causes no
// change notification.
void removeProgress(AppState& state, const QString& id)
{
    QHash<QString, double> progress = state.modelDownloadProgress();
    if (progress.remove(id) > 0)
        state.setModelDownloadProgress(progress);
}

}  // namespace

// One press of the download button. It outlives the step (and the flow): the
// download, load and selection finish in the background after the user moved
// on, and report to the central state and analytics only.
struct OnboardingModelStep::Run {
    QPointer<AppState> state;
    ModelManaging* models = nullptr;
    QString id;
    QString name;
    OnboardingModelStep::AnalyticsCapture analytics;
    // Set once the download has ended either way, so a late progress report
    // cannot turn "loading", "ready" or "failed" back into "downloading".
    bool downloadEnded = false;

    // The properties are taken by value so the model name can be added without touching the
    // caller's map; a caller-supplied "model" key is replaced, and with no analytics callback the
    // event is dropped.
    void capture(const QString& event, QVariantMap properties) const
    {
        if (!analytics)
            return;
        properties.insert(QStringLiteral("model"), name);
        analytics(event, properties);
    }
};

namespace {

QCoro::Task<void> downloadLoadAndSelect(std::shared_ptr<OnboardingModelStep::Run> run);

}  // namespace

OnboardingModelStep::OnboardingModelStep(AppState& appState, ModelManaging& models, AnalyticsCapture analytics,
                                         QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_models(models)
    , m_analytics(std::move(analytics))
{
    // An id missing from the catalogue leaves the name empty and the size zero, so the titles then
    // end right after their fixed words.
    if (const std::optional<ModelInfo> model = ModelCatalog::model(offeredModelId)) {
        m_modelName = model->name;
        m_modelSize = model->sizeBytes;
    }
    // Every property depends on several of these at once, so all four feed the one changed signal.
    connect(&appState, &AppState::modelDownloadProgressChanged, this, &OnboardingModelStep::changed);
    connect(&appState, &AppState::modelSetupStateChanged, this, &OnboardingModelStep::changed);
    connect(&appState, &AppState::downloadedModelIdsChanged, this, &OnboardingModelStep::changed);
    connect(&appState, &AppState::loadedModelIdChanged, this, &OnboardingModelStep::changed);
}

// The order of checks decides the face: a downloaded file wins over leftover progress or errors,
// progress above zero wins over the manager's lists, and an active download wins over a recorded
// error. A retry that is running while the old error is still recorded therefore shows
// "preparing", not "failed".
QString OnboardingModelStep::state() const
{
    if (m_models.isModelDownloaded(offeredModelId))
        return QStringLiteral("downloaded");
    if (progress() > 0)
        return QStringLiteral("progress");
    if (m_models.activeDownloads().contains(offeredModelId))
        return QStringLiteral("preparing");
    if (m_models.downloadErrors().contains(offeredModelId))
        return QStringLiteral("failed");
    return QStringLiteral("offer");
}

double OnboardingModelStep::progress() const
{
    // Without the central state, or with no entry for the model, progress reads as 0.
    return m_appState ? m_appState->modelDownloadProgress().value(offeredModelId, 0.0) : 0.0;
}

QString OnboardingModelStep::progressText() const
{
    // The percentage is truncated, not rounded: a fraction of 0.996 shows 99%. The total size is
    // left out when the server gave none (zero or less).
    const double fraction = progress();
    QString text = QStringLiteral("Downloading ") + m_modelName + QStringLiteral("...  ") +
                   QString::number(int(fraction * 100)) + u'%';
    // The bytes that have arrived, and the file's size as the server gave it.
    if (const std::optional<DownloadedBytes> bytes = m_models.downloadedBytes(offeredModelId)) {
        text += QStringLiteral("  (") + fileSizeText(bytes->received);
        if (bytes->total > 0)
            text += QStringLiteral(" of ") + fileSizeText(bytes->total);
        text += u')';
    }
    return text;
}

QString OnboardingModelStep::errorText() const
{
    return m_models.downloadErrors().value(offeredModelId);
}

QString OnboardingModelStep::failureTitle() const
{
    if (m_models.refusedFileFoundInPlace(offeredModelId))
        return QStringLiteral("The file found is not ") + m_modelName;
    return QStringLiteral("Download failed");
}

QString OnboardingModelStep::retryTitle() const
{
    // A refused file is looked at again, and fetched only once it is gone.
    return m_models.refusedFileFoundInPlace(offeredModelId) ? QStringLiteral("Check Again")
                                                            : QStringLiteral("Retry Download");
}

QString OnboardingModelStep::byHandText() const
{
    // A refused file is in place already: its own message says what is wrong with it.
    if (state() != QStringLiteral("failed") || m_models.refusedFileFoundInPlace(offeredModelId))
        return {};
    return modelFileByHandAdvice(m_models, offeredModelId);
}

QString OnboardingModelStep::recommendation() const
{
    // Names the model the step actually offers.
    return QStringLiteral("We recommend ") + m_modelName + QStringLiteral("—it's fast\nand great for everyday dictation.");
}

QString OnboardingModelStep::downloadTitle() const
{
    return QStringLiteral("Download ") + m_modelName;
}

QString OnboardingModelStep::sizeText() const
{
    return modelSizeText(m_modelSize);
}

QString OnboardingModelStep::readyTitle() const
{
    // Only a missing model changes the title; a model still being set up keeps "You're All Set!"
    // and readyNote explains the wait.
    if (m_appState && speechReadiness(*m_appState) == SpeechReadiness::noModel)
        return QStringLiteral("No Speech Model Yet");
    return QStringLiteral("You're All Set!");
}

QString OnboardingModelStep::readyNote() const
{
    if (!m_appState)
        return {};
    switch (speechReadiness(*m_appState)) {
    case SpeechReadiness::ready: return {};
    case SpeechReadiness::settingUp:
        return QStringLiteral("Your speech model is still being set up; dictation works once it is ready.");
    case SpeechReadiness::noModel: return noSpeechModelAdvice(*m_appState);
    }
    // Reached only for a readiness value outside the three handled cases.
    return {};
}

void OnboardingModelStep::startDownload()
{
    // Without the central state no Run is made and no event is sent.
    if (!m_appState)
        return;
    auto run = std::make_shared<Run>();
    run->state = m_appState;
    run->models = &m_models;
    run->id = offeredModelId;
    run->name = m_modelName;
    run->analytics = m_analytics;
    // Only the first press on this step object sends the started event; retries run the same work
    // without counting again.
    if (!m_hasTrackedDownloadStart) {
        m_hasTrackedDownloadStart = true;
        run->capture(QStringLiteral("onboarding_model_download_started"), {});
    }
    // The continuation is empty: all outcomes are written to the central state and analytics
    // inside the coroutine itself.
    QCoro::connect(downloadLoadAndSelect(run), this, [] {});
}

namespace {

// Waits for a download of the same model that something else started (a
// double press, the launch's own download) instead of failing beside it.
QCoro::Task<bool> joinRunningDownload(std::shared_ptr<OnboardingModelStep::Run> run)
{
    // Success is judged by whether the file is downloaded once the manager stops listing it as
    // active, not by the other download's own result.
    while (run->models->activeDownloads().contains(run->id))
        co_await pause(joinPollInterval);
    co_return run->models->isModelDownloaded(run->id);
}

QCoro::Task<void> downloadLoadAndSelect(std::shared_ptr<OnboardingModelStep::Run> run)
{
    // If the state is already gone when the task starts, nothing is set, not even the downloading
    // state.
    if (!run->state)
        co_return;
    WendleLog::log(QStringLiteral("[Onboarding] setting up ") + run->id);
    // The card shows downloading at 0 at once, before the first progress report arrives.
    run->state->setModelSetupState(ModelSetupState::downloading(0));

    QString failure;
    QString refusedFile;
    try {
        // A failed joined download is turned into an exception carrying the manager's recorded
        // error, or "Download failed" when none is recorded, so both paths share the failure
        // handling below.
        if (run->models->activeDownloads().contains(run->id)) {
            const bool downloaded = co_await joinRunningDownload(run);
            if (!downloaded)
                throw std::runtime_error(
                    run->models->downloadErrors().value(run->id, QStringLiteral("Download failed")).toStdString());
        } else {
            // The callback holds only a weak pointer, so it does not keep the Run alive, and each
            // report is queued on the application object's event loop with a zero-delay single
            // shot, so the central state is updated there whichever thread reports. A report
            // landing after the Run is gone, after the download ended or after the state was
            // destroyed is dropped.
            std::weak_ptr<OnboardingModelStep::Run> weak = run;
            DownloadProgress report = [weak](double fraction) {
                QTimer::singleShot(0, QCoreApplication::instance(), [weak, fraction] {
                    const auto live = weak.lock();
                    if (!live || live->downloadEnded || !live->state)
                        return;
                    QHash<QString, double> progress = live->state->modelDownloadProgress();
                    progress.insert(live->id, fraction);
                    live->state->setModelDownloadProgress(progress);
                    live->state->setModelSetupState(ModelSetupState::downloading(fraction));
                });
            };
            const QString id = run->id;
            co_await run->models->downloadModel(id, report);
        }
    } catch (const FoundModelFileRefused& refused) {
        failure = QString::fromUtf8(refused.what());
        refusedFile = refused.path();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Set before anything else so progress reports still queued in the event loop are ignored from
    // here on.
    run->downloadEnded = true;
    if (!run->state)
        co_return;
    // When no local model has been downloaded at all, the failed state also records this model's
    // id; in both cases the refused file's path is attached, empty unless a file was refused.
    if (!failure.isEmpty()) {
        removeProgress(*run->state, run->id);
        run->state->setModelSetupState(run->models->downloadedLocalModels().isEmpty()
                                           ? ModelSetupState::failedWithNoModelDownloaded(failure, run->id)
                                                 .blockedByFile(refusedFile)
                                           : ModelSetupState::failed(failure).blockedByFile(refusedFile));
        run->capture(QStringLiteral("onboarding_model_download_failed"), {{QStringLiteral("error"), failure}});
        co_return;
    }

    // The downloaded ids are refreshed from the manager's full list, not just extended with this
    // model.
    removeProgress(*run->state, run->id);
    const QStringList downloaded = run->models->downloadedModels();
    run->state->setDownloadedModelIds(QSet<QString>(downloaded.cbegin(), downloaded.cend()));
    run->capture(QStringLiteral("onboarding_model_download_completed"), {});
    run->state->setModelSetupState(ModelSetupState::loading());

    // A load failure sets a plain failed state with no blocking file and reuses the
    // download-failed event name.
    try {
        const QString id = run->id;
        co_await run->models->loadModel(id);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!run->state)
        co_return;
    if (!failure.isEmpty()) {
        run->state->setModelSetupState(ModelSetupState::failed(failure));
        run->capture(QStringLiteral("onboarding_model_download_failed"), {{QStringLiteral("error"), failure}});
        co_return;
    }

    // The dictionary is copied before the await; only once biasing is prepared is the model marked
    // loaded, selected and ready, and the language-based switch runs last.
    const PersonalDictionary dictionary = run->state->personalDictionary();
    co_await run->models->setupVocabularyBiasing(dictionary);
    if (!run->state)
        co_return;
    run->state->setLoadedModelId(run->id);
    run->state->setSelectedModelId(run->id);
    run->state->setModelSetupState(ModelSetupState::ready());
    run->state->autoSwitchModelForLanguage();
    WendleLog::log(QStringLiteral("[Onboarding] ") + run->id + QStringLiteral(" is ready"));
}

}  // namespace
