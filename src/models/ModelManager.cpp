/*
 * Loads, downloads and reports on the app's speech models, and tracks the one that is loaded. A
 * load finds the catalogue entry, then either builds a local engine (Parakeet or Whisper) or reads
 * a cloud key. It then drops the old engine through unloadModel and records m_loadedModelId.
 * Downloads are recorded in m_activeDownloads while they run, and failures in m_downloadErrors and
 * m_refusedFoundFiles; both failure records are cleared when a new attempt starts. Every coroutine
 * holds a QPointer to the manager and stops after a wait if the manager was destroyed.
 * installShared must run before shared() is called.
 */
#include "models/ModelManager.h"

#include "base/ErrorDescription.h"
#include "base/WendleLog.h"
#include "cloud/CloudTranscriptionError.h"
#include "cloud/CancellationToken.h"
#include "models/DownloadedModelPaths.h"
#include "models/FoundModelFile.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"

#include <QFileInfo>

#include <array>
#include <map>
#include <utility>

namespace {

// A function-local static holds the single instance; installShared assigns into it and shared
// reads from it.
std::unique_ptr<ModelManager>& sharedSlot()
{
    static std::unique_ptr<ModelManager> instance;
    return instance;
}

QString cloudProviderName(const QString& modelId)
{
    // Uses the provider's display name when the catalogue id maps to a cloud provider, else the
    // generic label below.
    if (auto provider = CloudTranscriptionProviders::forModel(modelId))
        return displayName(*provider);
    return QStringLiteral("Cloud speech");
}

}  // namespace

ModelManager::ModelManager(ModelManagerDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

ModelManager::~ModelManager() = default;

ModelManager& ModelManager::shared()
{
    // Q_ASSERT_X checks only in debug builds.
    Q_ASSERT_X(sharedSlot(), "ModelManager::shared", "installShared() runs at start-up");
    return *sharedSlot();
}

// Assigning destroys any manager installed earlier; its running coroutines then find their
// QPointer null and stop.
void ModelManager::installShared(std::unique_ptr<ModelManager> manager) { sharedSlot() = std::move(manager); }

// --- Loading ------------------------------------------------------------------

QCoro::Task<void> ModelManager::loadModel(QString modelId, DownloadProgress progress)
{
    // Every caller shows its own words for a failure (a card, the banner, a
    // notice), and some none at all; the log has each one whole, here.
    std::exception_ptr failure;
    // The wait sits in the try and the logging comes after it, so the log line holds
    // errorDescription of the whole exception.
    try {
        QCoro::Task<void> loading = loadModelUnlogged(modelId, std::move(progress));
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    WendleLog::log(QStringLiteral("[ModelManager] failed to load %1: %2").arg(modelId, errorDescription(failure)));
    // Rethrows the same exception object, so callers can still catch it by its own type.
    std::rethrow_exception(failure);
}

QCoro::Task<void> ModelManager::loadModelUnlogged(QString modelId, DownloadProgress progress)
{
    // An id missing from the catalogue throws unknownModel before any state changes.
    const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
    if (!info)
        throw ModelError(ModelError::Kind::unknownModel);

    // The QPointer goes null if the manager is destroyed during a co_await; each wait below checks
    // it before touching members.
    QPointer<ModelManager> self(this);
    if (info->isLocal()) {
        // The new engine is made ready before the old one is dropped, so a
        // failed load leaves the model that worked in place. Of overlapping
        // loads the one that finishes last is the loaded model, and each
        // caller learns of its own success or failure.
        if (info->runtime == ModelRuntime::parakeet) {
            std::shared_ptr<ParakeetRecogniser> recogniser = co_await createParakeetRecogniser(modelId);
            if (!self)
                co_return;
            // unloadModel also releases the other engine kind, clears m_loadedModelId and tears
            // down vocabulary biasing, so biasing has to be set up again after each load.
            unloadModel();
            m_parakeetRecogniser = std::move(recogniser);
        } else {
            std::shared_ptr<const WhisperModel> model = co_await createWhisperModel(modelId, progress);
            if (!self)
                co_return;
            unloadModel();
            m_whisperModel = std::move(model);
        }
    } else {
        // Ready only once the key has been read: a presence not known yet
        // would call a model without a key ready and fail the first dictation.
        const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(modelId);
        // A catalogue model with no cloud provider, or no cloud client bound, is reported as
        // unknown.
        if (!provider || !m_deps.cloud)
            throw ModelError(ModelError::Kind::unknownModel);
        const QString providerName = cloudProviderName(modelId);
        // If the key cannot be read, requireStoredKey throws; the exception leaves loadModel and
        // m_loadedModelId keeps its old value.
        QCoro::Task<void> keyRead = m_deps.cloud->requireStoredKey(*provider, providerName);
        co_await std::move(keyRead);
        if (!self)
            co_return;
        // Moving from one cloud model to another has no engine to free, so the id is simply
        // overwritten. If no model is loaded, or the loaded one is local (or no longer in the
        // catalogue), unloadModel frees it.
        const std::optional<ModelInfo> loaded = m_loadedModelId ? ModelCatalog::model(*m_loadedModelId) : std::nullopt;
        if (!loaded || loaded->isLocal())
            unloadModel();
    }

    // Reached only on success, so a failed load leaves the previous id in place.
    m_loadedModelId = modelId;
    capture(QStringLiteral("model_loaded"), {{QStringLiteral("model"), modelId}});
}

void ModelManager::unloadModel()
{
    // std::exchange nulls the member at once and hands the recogniser to releaseParakeetWhenIdle,
    // which decides when it is dropped.
    if (m_parakeetRecogniser)
        releaseParakeetWhenIdle(std::exchange(m_parakeetRecogniser, nullptr));
    m_whisperModel.reset();
    m_loadedModelId.reset();
    // Biasing is built on the Parakeet recogniser, so it goes with every unload; this call also
    // supersedes any biasing set-up still running.
    tearDownVocabularyBiasing();
}

// --- Downloads ----------------------------------------------------------------

QCoro::Task<void> ModelManager::downloadModel(QString modelId, DownloadProgress progress,
                                           std::shared_ptr<CancellationToken> cancel)
{
    const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
    if (!info)
        throw ModelError(ModelError::Kind::unknownModel);
    // A second download of the same id while one runs is refused before any bookkeeping changes.
    if (m_activeDownloads.contains(modelId))
        throw ModelError(ModelError::Kind::downloadInProgress);

    m_activeDownloads.insert(modelId);
    // A new attempt clears the previous attempt's error text and found-file refusal.
    m_downloadErrors.remove(modelId);
    m_refusedFoundFiles.remove(modelId);
    QPointer<ModelManager> self(this);
    std::exception_ptr failure;
    try {
        switch (info->runtime) {
        case ModelRuntime::whisperEngine:
            co_await downloadWhisperModel(modelId, progress, cancel);
            break;
        case ModelRuntime::parakeet:
            co_await downloadParakeetModel(modelId, progress, cancel);
            break;
        case ModelRuntime::cloudTranscription:
            // Cloud models have nothing to fetch, so progress reports completion immediately.
            if (progress)
                progress(1.0);
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // If the manager is gone, the coroutine ends normally without recording anything.
    if (!self)
        co_return;
    m_activeDownloads.remove(modelId);
    if (!failure) {
        capture(QStringLiteral("model_downloaded"), {{QStringLiteral("model"), modelId}});
        co_return;
    }
    // Cancellation replaces whatever the engine threw. For example, a network error raised because
    // the token fired is recorded, reported and rethrown as downloadCancelled.
    const bool cancelled = cancel && cancel->isCancelled();
    if (cancelled)
        failure = std::make_exception_ptr(ModelError(ModelError::Kind::downloadCancelled));
    QString text;
    bool refusedFoundFile = false;
    try {
        // Rethrowing inside try lets the catch clauses classify the failure. The first matching
        // handler wins, which is why FoundModelFileRefused is listed first.
        std::rethrow_exception(failure);
    } catch (const FoundModelFileRefused& e) {
        text = QString::fromStdString(e.what());
        refusedFoundFile = true;
    } catch (const std::exception& e) {
        text = QString::fromStdString(e.what());
    } catch (...) {
        // An exception that is not a std::exception gets the generic downloadFailed text.
        text = ModelError::userText(ModelError::Kind::downloadFailed);
    }
    // A cancelled download is the user's choice, not a failure to show later.
    if (!cancelled)
        m_downloadErrors.insert(modelId, text);
    // A cancelled download has been replaced by a ModelError above, so it never marks a refused
    // found file.
    if (refusedFoundFile)
        m_refusedFoundFiles.insert(modelId);
    // Telemetry is sent for cancellations too; they arrive categorised as "cancelled".
    capture(QStringLiteral("model_download_failed"),
            {{QStringLiteral("model"), modelId}, {QStringLiteral("error_category"), telemetryCategory(failure)}});
    std::rethrow_exception(failure);
}

QString ModelManager::telemetryCategory(const std::exception_ptr& error)
{
    // Stays empty for exception types that are not matched below, which then fall through to
    // unknown_error.
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const WhisperFailure& failure) {
        if (failure.kind() == WhisperFailure::Kind::network)
            return QStringLiteral("network_error");
        if (failure.kind() == WhisperFailure::Kind::cancelled)
            return QStringLiteral("cancelled");
        description = failure.description();
    } catch (const ModelError& e) {
        if (e.kind() == ModelError::Kind::downloadCancelled)
            return QStringLiteral("cancelled");
        description = QStringLiteral("ModelError(%1)").arg(e.userText());
    } catch (const std::exception& e) {
        description = QString::fromStdString(e.what());
    } catch (...) {
    }
    // Lowercasing makes the keyword match case-insensitive. For example, "HTTP 429 Rate Limited"
    // becomes "http 429 rate limited" and matches "rate limited".
    description = description.toLower();
    const auto has = [&](const char* word) { return description.contains(QLatin1String(word)); };
    struct Rule {
        // Three slots per rule; nullptr pads the shorter lists and is skipped in the loop.
        std::array<const char*, 3> words;
        const char* category;
    };
    // Rules are checked in table order and the first hit wins, so "Not found: rate limited" yields
    // rate_limited.
    static const Rule rules[] = {
        {{"ratelimit", "rate_limited", "rate limited"}, "rate_limited"},
        {{"htmlerror", "html error", nullptr}, "hf_html_error_response"},
        {{"modelnotfound", "not found", nullptr}, "model_not_found"},
    };
    for (const Rule& rule : rules) {
        for (const char* word : rule.words) {
            if (word && has(word))
                return QString::fromLatin1(rule.category);
        }
    }
    // Needs "disk" plus "full" or "space": "no space left on disk" gives disk_full, but "disk
    // error" alone does not.
    if (has("disk") && (has("full") || has("space")))
        return QStringLiteral("disk_full");
    if (has("decoding") || has("parse"))
        return QStringLiteral("decoding_error");
    if (has("compilationfailed") || has("compile"))
        return QStringLiteral("coreml_compile_failed");
    return QStringLiteral("unknown_error");
}

// --- Download queries -----------------------------------------------------------

QHash<QString, QString> ModelManager::downloadedModelPaths() const { return DownloadedModelPaths::read(m_deps.settings); }

std::optional<QString> ModelManager::placeForFileByHand(const QString& modelId) const
{
    const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
    // Only Whisper models have a place for a hand-placed file, and only when a Whisper backend is
    // bound.
    if (!info || info->runtime != ModelRuntime::whisperEngine || !m_deps.whisper)
        return std::nullopt;
    return m_deps.whisper->placeOfCopy(whisperVariantName(modelId));
}

bool ModelManager::isModelDownloaded(const QString& modelId) const
{
    const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
    // Cloud models have no files, so they always count as downloaded.
    if (info && info->runtime == ModelRuntime::cloudTranscription)
        return true;
    const QHash<QString, QString> paths = downloadedModelPaths();
    const auto entry = paths.constFind(modelId);
    if (entry == paths.cend())
        return false;
    // A plain path must still exist on disk. A toolkit marker instead defers to the toolkit's own
    // check below.
    if (!DownloadedModelPaths::isToolkitMarker(*entry))
        return QFileInfo::exists(*entry);
    // A marker recorded for an unknown or non-Parakeet model counts as not downloaded.
    if (!info || info->runtime != ModelRuntime::parakeet || !m_deps.toolkit)
        return false;
    return m_deps.toolkit->hasParakeetModels(parakeetVersion(modelId));
}

QStringList ModelManager::downloadedModels() const
{
    QStringList ids;
    // The result follows catalogue order.
    for (const ModelInfo& info : ModelCatalog::allModels()) {
        if (isModelDownloaded(info.id))
            ids.append(info.id);
    }
    return ids;
}

QStringList ModelManager::downloadedLocalModels() const
{
    QStringList ids;
    for (const QString& id : downloadedModels()) {
        // The ids come from allModels, so each lookup finds its model.
        if (ModelCatalog::model(id)->isLocal())
            ids.append(id);
    }
    return ids;
}

// --- Cloud keys -----------------------------------------------------------------

QCoro::Task<std::optional<QString>> ModelManager::loadedCloudModelKeyProblem()
{
    const std::optional<ModelInfo> info = m_loadedModelId ? ModelCatalog::model(*m_loadedModelId) : std::nullopt;
    // Only a loaded cloud model can have a key problem; a local model or no model gives none.
    if (!info || info->runtime != ModelRuntime::cloudTranscription)
        co_return std::nullopt;
    const QString providerName = cloudProviderName(info->id);
    const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(info->id);
    // The client outlives this manager's part of the wait.
    const std::shared_ptr<CloudTranscribing> cloud = m_deps.cloud;
    // Without a provider or a client, the problem reported is the missing-key text.
    if (!provider || !cloud) {
        const QString missing = CloudTranscriptionError::missingAPIKey(providerName).errorDescription();
        co_return missing;
    }
    const std::optional<bool> known = cloud->hasUsableKey(*provider);
    // hasUsableKey has three answers: true means no problem, false gives the missing-key error,
    // and none (not known yet) falls through to a real read.
    if (known && *known)
        co_return std::nullopt;
    if (known) {
        const QString missing = errorDescription(cloud->missingKeyError(providerName));
        co_return missing;
    }
    // Not known without waiting on the keyring: read the key itself, as the
    // launch does, rather than let the dictation fail at the provider.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> keyRead = cloud->requireStoredKey(*provider, providerName);
        co_await std::move(keyRead);
    } catch (...) {
        failure = std::current_exception();
    }
    // A successful read means no problem; a failed read returns the failure's description.
    if (!failure)
        co_return std::nullopt;
    const QString problem = errorDescription(failure);
    co_return problem;
}

namespace {

// Whether the provider's key is stored, read from the keyring; none when
// the keyring did not answer.
QCoro::Task<std::optional<bool>> keyIsStored(std::shared_ptr<CloudTranscribing> cloud,
                                             CloudTranscriptionProvider provider)
{
    // Starts as stored. An unanswered keyring turns it to none, and any other std::exception turns
    // it to false. The unanswered case is caught first because the first matching handler wins.
    std::optional<bool> stored = true;
    try {
        QCoro::Task<void> keyRead = cloud->requireStoredKey(provider, displayName(provider));
        co_await std::move(keyRead);
    } catch (const CloudKeyUnansweredError&) {
        stored = std::nullopt;
    } catch (const std::exception&) {
        stored = false;
    }
    co_return stored;
}

}  // namespace

QCoro::Task<QStringList> ModelManager::usableModels()
{
    // Everything of this manager is read before the first wait: it may be
    // gone after it.
    const std::shared_ptr<CloudTranscribing> cloud = m_deps.cloud;
    // A candidate is a downloaded local model or a cloud model whose provider is known and whose
    // client is bound.
    struct Candidate {
        QString id;
        std::optional<CloudTranscriptionProvider> provider;  // none: on-device, files present
    };
    QList<Candidate> candidates;
    for (const ModelInfo& info : ModelCatalog::allModels()) {
        if (info.isLocal()) {
            if (isModelDownloaded(info.id))
                candidates.append(Candidate{info.id, std::nullopt});
        } else if (const auto provider = CloudTranscriptionProviders::forModel(info.id); provider && cloud) {
            candidates.append(Candidate{info.id, provider});
        }
    }
    // One read per provider, however many of its models there are. A
    // keyring that did not answer one read is not waited on again: a model
    // whose key is not known is not offered on the hope that it is there.
    std::map<CloudTranscriptionProvider, bool> keyed;
    bool keyringSilent = false;
    QStringList usable;
    for (const Candidate& candidate : candidates) {
        // The map caches each provider's answer, so the second model of a provider reuses the
        // first model's check.
        if (candidate.provider && !keyed.contains(*candidate.provider)) {
            std::optional<bool> stored = cloud->hasUsableKey(*candidate.provider);
            // Example: providers A and B are both unknown. A's read gets no answer, so
            // keyringSilent becomes true; B is then not read, its value stays none, and B is
            // recorded as not keyed.
            if (!stored && !keyringSilent) {
                QCoro::Task<std::optional<bool>> check = keyIsStored(cloud, *candidate.provider);
                stored = co_await std::move(check);
                keyringSilent = !stored.has_value();
            }
            // A key whose presence is still unknown counts as absent.
            keyed[*candidate.provider] = stored.value_or(false);
        }
        // Local candidates carry no provider and are always usable.
        if (!candidate.provider || keyed[*candidate.provider])
            usable.append(candidate.id);
    }
    co_return usable;
}

// --- Shared helpers -------------------------------------------------------------

std::optional<QString> ModelManager::effectiveLanguage(const std::optional<QString>& language,
                                                       const std::optional<QString>& modelId, bool logRejection) const
{
    // No language, or "auto", means detect the language.
    if (!language || *language == QLatin1String("auto"))
        return std::nullopt;
    // The code is mapped through recogniserCode when that lookup is bound and returns a value;
    // otherwise the language is used as given.
    std::optional<QString> mapped = m_deps.recogniserCode ? m_deps.recogniserCode(*language) : std::nullopt;
    QString code = mapped.value_or(*language);
    const std::optional<ModelInfo> info = modelId ? ModelCatalog::model(*modelId) : std::nullopt;
    // An unknown or absent model id also falls back to detection, and is never logged because the
    // log needs a model.
    if (!info || !info->supportsLanguage(code, m_deps.recogniserCode)) {
        if (logRejection && info) {
            WendleLog::log(QStringLiteral("Model %1 doesn't support %2, falling back to auto-detect")
                               .arg(info->id, code));
        }
        return std::nullopt;
    }
    return code;
}

void ModelManager::capture(const QString& event, const QVariantMap& properties) const
{
    // With no analytics sink bound, events are dropped.
    if (m_deps.analytics)
        m_deps.analytics(event, properties);
}

void ModelManager::sendTranscriptionEmpty(const QString& model, std::size_t sampleCount, float rms,
                                          const QString& language, bool hadPromptTokens, bool retried,
                                          bool retrySucceeded)
{
    // duration_seconds divides sampleCount by 16000; for example, 32000 samples gives 2.0.
    capture(QStringLiteral("transcription_empty"),
            {
                {QStringLiteral("model"), model},
                {QStringLiteral("duration_seconds"), double(sampleCount) / 16000.0},
                {QStringLiteral("rms"), double(rms)},
                {QStringLiteral("language"), language},
                {QStringLiteral("had_prompt_tokens"), hadPromptTokens},
                {QStringLiteral("retried_without_tokens"), retried},
                {QStringLiteral("retry_succeeded"), retrySucceeded},
            });
}
