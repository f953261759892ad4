/*
 * Brings the speech model to a usable state and reports each step through the central state's
 * model setup state. ensureModelReady returns early when a model is already loaded or a download
 * or load is under way. Otherwise it takes one of three paths: a cloud selection, a local
 * selection when any local model is downloaded, or a first launch that downloads the default
 * model. activateLocalModel loads a model with its vocabulary biasing, and fallBackToLocalModel
 * tries the other downloaded local models in turn; the paths share both. The state is held as a
 * QPointer and checked again after each await, because it may be destroyed while a task waits.
 */
#include "shell/ModelReadiness.h"

#include "app/AppState.h"
#include "base/ErrorDescription.h"
#include "base/WendleLog.h"
#include "cloud/CloudTranscriptionError.h"
#include "models/FoundModelFile.h"
#include "models/ModelManaging.h"
#include "models/records/ModelCatalog.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

namespace ModelReadiness {
namespace {

void log(const QString& message)
{
    WendleLog::log(message);
}

// An error's words as a sentence, for a log line that goes on after it:
// some errors end with their own full stop, others with none.
QString asSentence(const QString& text)
{
    // For example, "timeout" becomes "timeout." while "Key missing!" stays as it is, so the text
    // that follows never gets doubled punctuation.
    if (text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?'))
        return text;
    return text + u'.';
}

QString stateText(const ModelSetupState& state)
{
    switch (state.kind()) {
    case ModelSetupState::Kind::idle: return QStringLiteral("idle");
    case ModelSetupState::Kind::downloading: {
        QString progress = QString::number(state.progress(), 'g', QLocale::FloatingPointShortest);
        // The comparison of progress with itself is false only for NaN; together with isinf it
        // keeps the suffix off NaN and infinities. The shortest form prints 0 as "0", which
        // becomes "0.0", while 0.25 already has a point and stays as it is.
        if (!progress.contains(u'.') && !progress.contains(u'e') && state.progress() == state.progress()
            && !std::isinf(state.progress()))
            progress += QStringLiteral(".0");  // a fraction always reads as one: 0.0, 1.0
        return QStringLiteral("downloading(progress: %1)").arg(progress);
    }
    case ModelSetupState::Kind::loading: return QStringLiteral("loading");
    case ModelSetupState::Kind::ready: return QStringLiteral("ready");
    case ModelSetupState::Kind::failed: return QStringLiteral("failed(message: \"%1\")").arg(state.message());
    }
    // Reached only for a kind outside the listed ones, and it gives an empty string.
    return {};
}

// The provider whose key the keyring did not answer for, when that is the error.
std::optional<QString> unansweredKeyProvider(const std::exception_ptr& error)
{
    // The error is rethrown only to test its type; any error other than CloudKeyUnansweredError
    // gives nullopt.
    try {
        std::rethrow_exception(error);
    } catch (const CloudKeyUnansweredError& unanswered) {
        return unanswered.provider();
    } catch (...) {
        return std::nullopt;
    }
}

// True only for a cloud transcription error of kind missingAPIKey; every other error, cloud or
// not, gives false.
bool isMissingKey(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudTranscriptionError& cloud) {
        return cloud.kind() == CloudTranscriptionError::Kind::missingAPIKey;
    } catch (...) {
        return false;
    }
}

QSet<QString> toSet(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

QCoro::Task<void> firstLaunch(QPointer<AppState> appState, ModelManaging* manager)
{
    log(QStringLiteral("ensureModelReady: first launch, downloading ") + defaultModelId);
    appState->setModelSetupState(ModelSetupState::downloading(0));

    // Reports may come from any thread and are applied by main-thread tasks
    // that run later. The flag closes this run's reports when its download is
    // over, so a late one can never put the state back to downloading after
    // loading, ready or failed; nor can one of an earlier run.
    auto reportsOpen = std::make_shared<std::atomic<bool>>(true);
    // The closure may run on the download's thread. It captures its own QPointer copy and the flag
    // by shared_ptr, so queued calls that arrive after this coroutine ends still read a live flag.
    const auto progress = [target = appState, reportsOpen](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, reportsOpen, fraction] {
                if (!target || !reportsOpen->load())
                    return;
                // This also drops a report when something else has already moved the state away
                // from downloading.
                if (target->modelSetupState().kind() != ModelSetupState::Kind::downloading)
                    return;
                target->setModelSetupState(ModelSetupState::downloading(fraction));
                // The shared map too, so the first-run flow's model step and
                // the settings' model list show this download as their own.
                QHash<QString, double> shared = target->modelDownloadProgress();
                // The map is read, changed and written back, so entries for other models'
                // downloads are kept.
                shared.insert(defaultModelId, fraction);
                target->setModelDownloadProgress(shared);
            },
            Qt::QueuedConnection);
    };

    std::exception_ptr downloadError;
    try {
        co_await manager->downloadModel(defaultModelId, progress);
    } catch (...) {
        downloadError = std::current_exception();
    }
    // The flag is closed straight after the await and before any state change, so reports still
    // queued are dropped by the check above.
    reportsOpen->store(false);
    if (!appState)
        co_return;
    // Only this model's entry is removed, and the map is written back only when there was an entry
    // to remove.
    if (QHash<QString, double> shared = appState->modelDownloadProgress(); shared.remove(defaultModelId) > 0)
        appState->setModelDownloadProgress(shared);
    if (downloadError) {
        const QString description = errorDescription(downloadError);
        log(QStringLiteral("ensureModelReady: FAILED — ") + description);
        // The failure records the default model's id and the file path taken from the error,
        // unlike the plain failed state used for a load error.
        appState->setModelSetupState(ModelSetupState::failedWithNoModelDownloaded(description, defaultModelId)
                                         .blockedByFile(refusedFoundFilePath(downloadError)));
        co_return;
    }

    // The downloaded set is refreshed before loading, so the state lists the new model.
    appState->setDownloadedModelIds(toSet(manager->downloadedModels()));
    log(QStringLiteral("ensureModelReady: download complete, loading ") + defaultModelId);
    appState->setModelSetupState(ModelSetupState::loading());
    std::exception_ptr loadError;
    try {
        // Passing true makes the downloaded default model the selection as well.
        co_await activateLocalModel(defaultModelId, appState, true);
    } catch (...) {
        loadError = std::current_exception();
    }
    if (!appState)
        co_return;
    if (loadError) {
        const QString description = errorDescription(loadError);
        log(QStringLiteral("ensureModelReady: FAILED — ") + description);
        appState->setModelSetupState(ModelSetupState::failed(description));
        co_return;
    }
    log(QStringLiteral("ensureModelReady: ") + defaultModelId + QStringLiteral(" ready"));
}

QCoro::Task<void> cloudSelection(QString modelId, QPointer<AppState> appState, ModelManaging* manager)
{
    log(QStringLiteral("ensureModelReady: loading cloud model ") + modelId);
    appState->setModelSetupState(ModelSetupState::loading());
    std::exception_ptr error;
    try {
        co_await manager->loadModel(modelId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!appState)
        co_return;
    if (!error) {
        // The cloud model is recorded as loaded directly, without the vocabulary biasing or
        // language switch that activateLocalModel adds.
        appState->setLoadedModelId(modelId);
        appState->setModelSetupState(ModelSetupState::ready());
        log(QStringLiteral("ensureModelReady: cloud model ") + modelId + QStringLiteral(" ready"));
        co_return;
    }

    const QString description = errorDescription(error);
    log(QStringLiteral("ensureModelReady: cloud model FAILED — ") + asSentence(description) + QStringLiteral(" Trying local fallback."));
    // A keyring that did not answer says nothing of the key: the selection
    // stays, and the next launch tries the cloud model again.
    const std::optional<QString> keyUnknownFor = unansweredKeyProvider(error);
    // updatingSelection is the negation of keyUnknownFor. When the keyring did not answer, the
    // fallback loads without changing the selection; for any other error the fallback becomes the
    // selection.
    const std::optional<QString> fallback = co_await fallBackToLocalModel(appState, modelId, !keyUnknownFor);
    if (!appState)
        co_return;
    if (!fallback) {
        // A missing key is the user's to add, not a load to retry: said as such
        // wherever a model is needed.
        appState->setModelSetupState(isMissingKey(error) ? ModelSetupState::failedForMissingKey(description)
                                                         : ModelSetupState::failed(description));
        co_return;
    }
    log(QStringLiteral("ensureModelReady: cloud failed, fallback ") + *fallback + QStringLiteral(" ready"));
    const auto info = ModelCatalog::model(*fallback);
    // Falls back to the bare id for a model the catalog does not know.
    const QString fallbackName = info ? info->name : *fallback;
    if (keyUnknownFor) {
        const auto selectedInfo = ModelCatalog::model(modelId);
        appState->setLastError(QStringLiteral("The keyring did not answer when Wendle read the %1 API key, so Wendle "
                                              "uses %2 until it quits. %3 stays selected and is used again at the "
                                              "next launch once the keyring answers.")
                                   .arg(*keyUnknownFor, fallbackName, selectedInfo ? selectedInfo->name : modelId));
        co_return;
    }
    appState->setLastError(QStringLiteral("Cloud speech model couldn't load (") + description
                           + QStringLiteral("). Switched to ") + fallbackName + QStringLiteral("."));
}

QCoro::Task<void> localSelection(QString modelId, QPointer<AppState> appState)
{
    log(QStringLiteral("ensureModelReady: loading ") + modelId);
    appState->setModelSetupState(ModelSetupState::loading());
    bool failed = false;
    try {
        // Passing false leaves the selection as it is, since it already names this model.
        co_await activateLocalModel(modelId, appState, false);
    } catch (...) {
        failed = true;
    }
    if (!appState)
        co_return;
    if (!failed) {
        log(QStringLiteral("ensureModelReady: ") + modelId + QStringLiteral(" ready"));
        co_return;
    }
    log(QStringLiteral("ensureModelReady: ") + modelId + QStringLiteral(" failed, trying fallback"));
    // The model that just failed is excluded, and a fallback that loads becomes the new selection.
    const std::optional<QString> fallback = co_await fallBackToLocalModel(appState, modelId, true);
    if (!appState)
        co_return;
    if (fallback) {
        log(QStringLiteral("ensureModelReady: fallback ") + *fallback + QStringLiteral(" ready"));
        co_return;
    }
    // Reached when no other downloaded local model loads, including when the failed model was the
    // only one.
    appState->setModelSetupState(
        ModelSetupState::failed(QStringLiteral("Could not load any model. Please retry or re-download.")));
}

}  // namespace

QCoro::Task<void> ensureModelReady(QPointer<AppState> appState)
{
    // A state already gone ends the task before the manager is read.
    if (!appState)
        co_return;
    ModelManaging* manager = appState->services().modelManager;
    if (!manager) {
        log(QStringLiteral("ensureModelReady: no model manager"));
        co_return;
    }
    const QString selected = appState->selectedModelId();
    const std::optional<ModelInfo> selectedInfo = ModelCatalog::model(selected);
    // Only local downloads count here, and they decide between the local path and the first-launch
    // download.
    const bool hasAnyLocalModel = !manager->downloadedLocalModels().isEmpty();
    const std::optional<QString> loaded = manager->loadedModelId();
    log(QStringLiteral("ensureModelReady: selectedModel=") + selected + QStringLiteral(" hasAnyLocalModel=")
        + (hasAnyLocalModel ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" loaded=")
        + loaded.value_or(QStringLiteral("nil")) + QStringLiteral(" setupState=")
        + stateText(appState->modelSetupState()));

    // A model that is already loaded is only mirrored into the state, and the setup state is left
    // untouched.
    if (loaded) {
        appState->setLoadedModelId(*loaded);
        co_return;
    }
    const ModelSetupState::Kind state = appState->modelSetupState().kind();
    // This guard is what stops a second concurrent run.
    if (state == ModelSetupState::Kind::downloading || state == ModelSetupState::Kind::loading)
        co_return;

    // Each branch marks the state busy before its first wait, in this same
    // main-thread turn, so a second run started meanwhile stops at the check above.
    if (selectedInfo && selectedInfo->runtime == ModelRuntime::cloudTranscription)
        co_await cloudSelection(selected, appState, manager);
    else if (hasAnyLocalModel)
        co_await localSelection(selected, appState);
    else
        co_await firstLaunch(appState, manager);
}

QCoro::Task<void> activateLocalModel(QString modelId, QPointer<AppState> appState, bool updatingSelection)
{
    // A missing manager is thrown rather than returned, so the callers' catch blocks count it as a
    // failed load.
    ModelManaging* manager = appState ? appState->services().modelManager : nullptr;
    if (!manager)
        throw std::runtime_error("No model manager");
    co_await manager->loadModel(modelId);
    // If the state is gone after the load, the task ends quietly and skips biasing and every state
    // update.
    if (!appState)
        co_return;
    co_await manager->setupVocabularyBiasing(appState->personalDictionary());
    if (!appState)
        co_return;
    // The state is marked ready only after loading and biasing succeed, and
    // autoSwitchModelForLanguage is called last, after ready has been set.
    appState->setLoadedModelId(modelId);
    if (updatingSelection)
        appState->setSelectedModelId(modelId);
    appState->setModelSetupState(ModelSetupState::ready());
    appState->autoSwitchModelForLanguage();
}

QCoro::Task<std::optional<QString>> fallBackToLocalModel(QPointer<AppState> appState, QString excluding,
                                                         bool updatingSelection)
{
    // Without a manager there is nothing to try, so the result is nullopt and nothing is thrown.
    ModelManaging* manager = appState ? appState->services().modelManager : nullptr;
    if (!manager)
        co_return std::nullopt;
    // The downloaded set is refreshed before any candidate is tried.
    appState->setDownloadedModelIds(toSet(manager->downloadedModels()));
    // Candidates are tried in the manager's order, and the first that loads wins. For example,
    // with a, b and c excluding b, if a fails and c loads, the result is c.
    for (const QString& candidate : manager->downloadedLocalModels()) {
        if (candidate == excluding)
            continue;
        bool failed = false;
        try {
            co_await activateLocalModel(candidate, appState, updatingSelection);
        } catch (...) {
            failed = true;
        }
        if (!appState)
            co_return std::nullopt;
        // A success returns at once; a failure is logged and the loop moves to the next candidate.
        if (!failed)
            co_return candidate;
        log(QStringLiteral("ensureModelReady: fallback ") + candidate + QStringLiteral(" also failed"));
    }
    co_return std::nullopt;
}

}  // namespace ModelReadiness
