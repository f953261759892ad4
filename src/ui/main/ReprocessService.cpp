/*
 * Re-transcribes a history entry's saved clip as one coroutine. reprocess sets the mark, reports
 * the start and launches run. run loads the clip off the main thread, loads the chosen model if
 * needed, races recognition against a time-out and applies the grammar and dictionary passes. It
 * then either completes a failed entry in place or adds a new entry. Every exit goes through fail
 * or end: these start loading back the earlier model, emit finished and clear the mark on the next
 * event-loop turn. After each await, run stops if the service or the state is gone.
 */
#include "ui/main/ReprocessService.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/LanguageCatalog.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationTextPasses.h"
#include "dictation/RecognitionRace.h"
#include "models/ModelManaging.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace {

const QString kLoadAudioText = QStringLiteral("Couldn't load the saved audio for this entry.");
const QString kFailedText = QStringLiteral("Reprocess failed. Try a different model or check your network.");
const QString kEmptyText = QStringLiteral("Reprocess produced no text.");

QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QFuture<std::optional<std::vector<float>>> loadClipOffThread(const DictationAudioStore* clips, QUuid id)
{
    // Runs on the global thread pool. The store pointer is captured raw, so the store must outlive
    // the read.
    return QtConcurrent::run([clips, id] { return clips->load(id); });
}

std::optional<ModelRuntime> runtimeOf(const QString& modelId)
{
    const auto model = ModelCatalog::model(modelId);
    // An id missing from the catalogue gives nullopt, so two unknown ids count as the same
    // runtime.
    return model ? std::optional<ModelRuntime>(model->runtime) : std::nullopt;
}

}  // namespace

ReprocessService::ReprocessService(AppState& appState, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_deps(std::move(dependencies))
{
}

ReprocessService::~ReprocessService() = default;

QString ReprocessService::reprocessingEntryIdText() const
{
    return m_reprocessingEntryId ? m_reprocessingEntryId->toString(QUuid::WithoutBraces) : QString();
}

QList<ModelInfo> ReprocessService::reprocessableModels() const
{
    QList<ModelInfo> models;
    if (!m_appState)
        return models;
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        // A local model qualifies by being downloaded, a cloud model by its provider having a key.
        // A cloud model with no known provider is left out.
        if (model.runtime != ModelRuntime::cloudTranscription) {
            if (m_appState->downloadedModelIds().contains(model.id))
                models.append(model);
            continue;
        }
        const auto provider = CloudTranscriptionProviders::forModel(model.id);
        if (provider && m_appState->cloudProvidersWithKeys().contains(*provider))
            models.append(model);
    }
    return models;
}

bool ReprocessService::reprocess(const TranscriptionEntry& entry, const QString& modelId)
{
    // The mark blocks re-entry: a second call while one runs returns false before any signal or
    // event.
    if (m_reprocessingEntryId || !m_appState)
        return false;
    m_reprocessingEntryId = entry.id;
    emit reprocessingEntryIdChanged();
    emit starting();

    Job job;
    job.entry = entry;
    job.modelId = modelId;
    const auto chosenRuntime = runtimeOf(modelId);
    // For example, rerunning a local-model entry with a cloud model gives isCloud and crossRuntime
    // both true. Another model of the same runtime gives crossRuntime false.
    job.isCloud = chosenRuntime == ModelRuntime::cloudTranscription;
    job.crossRuntime = chosenRuntime != runtimeOf(entry.modelId);
    job.startedAt = QDateTime::currentDateTime();

    QVariantMap started = baseProperties(job);
    started.insert(QStringLiteral("cross_runtime"), job.crossRuntime);
    started.insert(QStringLiteral("duration_seconds"), entry.durationSeconds);
    capture(QStringLiteral("retranscription_started"), started);

    // QCoro tasks start eagerly, so run keeps going after its task is dropped here and reports
    // only through fail, end and finished.
    run(std::move(job));
    return true;
}

QCoro::Task<void> ReprocessService::run(Job job)
{
    QPointer<ReprocessService> self(this);

    // The clip, read off the main thread.
    std::optional<std::vector<float>> samples;
    // Without a clip store, samples stay empty and the job fails at load_audio with nothing to
    // load back.
    if (m_deps.clips) {
        QFuture<std::optional<std::vector<float>>> loading = loadClipOffThread(m_deps.clips, job.entry.id);
        samples = co_await loading;
        if (!self || !m_appState)
            co_return;
    }
    if (!samples || samples->empty()) {
        WendleLog::log(QStringLiteral("[Reprocess] no audio for ") + upper(job.entry.id));
        fail(job, QStringLiteral("load_audio"), kLoadAudioText, Restore{});
        co_return;
    }

    ModelManaging* models = m_deps.models ? m_deps.models() : nullptr;
    const std::optional<QString> previousId = models ? models->loadedModelId() : std::nullopt;
    // With no manager, previousId is nullopt and never equals the id, so alreadyLoaded is false.
    const bool alreadyLoaded = previousId == job.modelId;
    // This snapshot is what biasing gets now and what restore applies later.
    const PersonalDictionary dictionary = m_appState->personalDictionary();

    // Loading the chosen model.
    QString loadError;
    if (!models) {
        loadError = QStringLiteral("no model manager");
    } else if (!alreadyLoaded) {
        // A failing load surfaces as an exception from the awaited task. An empty message is
        // replaced so the check below still sees a failure.
        try {
            QCoro::Task<void> loading = models->loadModel(job.modelId);
            co_await std::move(loading);
        } catch (const std::exception& error) {
            loadError = QString::fromUtf8(error.what());
            if (loadError.isEmpty())
                loadError = QStringLiteral("unknown error");
        }
        if (!self || !m_appState)
            co_return;
        // Biasing is set up only after a successful load. A model that was already loaded keeps
        // its biasing.
        if (loadError.isEmpty()) {
            QCoro::Task<void> biasing = models->setupVocabularyBiasing(dictionary);
            co_await std::move(biasing);
            if (!self || !m_appState)
                co_return;
        }
    }
    // Something is loaded back only when this run replaced a model. For example, previous "a" and
    // chosen "b" give "a"; previous "b", or no model at all, gives nothing.
    const Restore restoring{alreadyLoaded ? std::nullopt : previousId, dictionary};
    if (!loadError.isEmpty()) {
        WendleLog::log(QStringLiteral("[Reprocess] failed: ") + loadError);
        fail(job, QStringLiteral("load_model"), kFailedText, restoring);
        co_return;
    }

    // Recognition, raced against its time-out.
    const std::optional<PromptTokens> tokens = models->tokenizeDictionary(m_appState->personalDictionary());
    auto race = std::make_unique<RecognitionRace>(m_deps.recognitionTimeout);
    recogniseInto(race.get(), models, std::move(*samples), job.entry.language, tokens);
    // Recognition may settle before this line, so finished is awaited only when it has not.
    // Otherwise run would wait for a signal that has already fired.
    if (!race->isSettled())
        co_await qCoro(race.get(), &RecognitionRace::finished);
    if (!self || !m_appState)
        co_return;
    const RecognitionRace::Outcome outcome = race->outcome();
    if (outcome.kind != RecognitionRace::Kind::text) {
        // For example, a 60000 ms time-out logs "recognition did not finish within 60 s". Other
        // failures log the race's own text.
        const QString reason = outcome.kind == RecognitionRace::Kind::timedOut
                                   ? QStringLiteral("recognition did not finish within %1 s")
                                         .arg(double(m_deps.recognitionTimeout.count()) / 1000.0)
                                   : outcome.text;
        WendleLog::log(QStringLiteral("[Reprocess] failed: ") + reason);
        fail(job, QStringLiteral("transcribe"), kFailedText, restoring);
        co_return;
    }

    // The grammar and dictionary passes of live dictation.
    const auto language = LanguageCatalog::language(job.entry.language);
    // Correction needs the setting on and a catalogued language that supports it. correctGrammar
    // is still called, with false, in every other case.
    const bool grammar = m_appState->isGrammarCorrectionEnabled() && language && language->supportsGrammarCorrection;
    QString corrected = outcome.text;
    if (m_deps.passes) {
        QCoro::Task<QString> correcting = m_deps.passes->correctGrammar(outcome.text, grammar);
        corrected = co_await std::move(correcting);
        if (!self || !m_appState)
            co_return;
        // The dictionary is read again after the await so edits made meanwhile apply. The pass is
        // skipped for empty text or an empty dictionary.
        const PersonalDictionary current = m_appState->personalDictionary();
        if (!corrected.isEmpty() && !current.entries.isEmpty())
            corrected = m_deps.passes->correctWithDictionary(corrected, current);
    }
    // Whitespace-only text also counts as empty. It fails at empty_result, and the model is still
    // loaded back.
    if (corrected.trimmed().isEmpty()) {
        fail(job, QStringLiteral("empty_result"), kEmptyText, restoring);
        co_return;
    }

    if (job.entry.isFailed()) {
        // A failed dictation becomes its transcript where it stands: same
        // entry, same clip, same place in the history.
        TranscriptionEntry transcribed = job.entry;
        transcribed.text = corrected;
        transcribed.modelId = job.modelId;
        transcribed.failure.clear();
        if (m_appState->completeFailedTranscription(transcribed)) {
            capture(QStringLiteral("retranscription_completed"), completedProperties(job, transcribed));
            // Here the outcome id is the entry's own, so finished reports the same id twice.
            end(job, restoring, transcribed.id);
            co_return;
        }
        // Deleted meanwhile: the result becomes an entry of its own below.
    }

    // The new entry shares the clip of the one it came from.
    TranscriptionEntry added;
    added.id = QUuid::createUuid();
    added.text = corrected;
    added.modelId = job.modelId;
    added.timestamp = QDateTime::currentDateTime();
    added.durationSeconds = job.entry.durationSeconds;
    added.language = job.entry.language;
    // The clip is linked only when audio is retained. A failed link is logged and the entry is
    // still added, without audio. Only a successful link bumps the storage version.
    if (m_appState->retainDictationAudio() && m_deps.clips) {
        if (const auto error = m_deps.clips->linkAudio(job.entry.id, added.id))
            WendleLog::log(QStringLiteral("[Reprocess] linkAudio failed for ") + upper(added.id) + QStringLiteral(": ")
                           + *error);
        else
            m_appState->setDictationAudioStorageVersion(m_appState->dictationAudioStorageVersion() + 1);
    }
    m_appState->addTranscription(added);

    capture(QStringLiteral("retranscription_completed"), completedProperties(job, added));
    end(job, restoring, added.id);
}

QVariantMap ReprocessService::completedProperties(const Job& job, const TranscriptionEntry& result) const
{
    QVariantMap completed = baseProperties(job);
    completed.insert(QStringLiteral("cross_runtime"), job.crossRuntime);
    completed.insert(QStringLiteral("duration_seconds"), job.entry.durationSeconds);
    // Measured from the reprocess call, in seconds: 2500 ms gives 2.5.
    completed.insert(QStringLiteral("latency_seconds"), double(job.startedAt.msecsTo(QDateTime::currentDateTime())) / 1000.0);
    completed.insert(QStringLiteral("word_count"), int(AppState::wordCount(result.text)));
    completed.insert(QStringLiteral("text_changed"), result.text != job.entry.text);
    return completed;
}

QCoro::Task<void> ReprocessService::restore(QString previousId, QString chosenId, PersonalDictionary dictionary)
{
    QPointer<ReprocessService> self(this);
    ModelManaging* models = m_deps.models ? m_deps.models() : nullptr;
    // A model the user loaded meanwhile stays: only the chosen one is replaced.
    if (!models || models->loadedModelId() != chosenId)
        co_return;
    // A failed restore is only logged. The chosen model stays loaded and no error is shown.
    QString error;
    try {
        QCoro::Task<void> loading = models->loadModel(previousId);
        co_await std::move(loading);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        WendleLog::log(QStringLiteral("[Reprocess] failed to restore ") + previousId + QStringLiteral(": ") + error);
        co_return;
    }
    if (!self)
        co_return;
    // The new model gets its biasing from the dictionary snapshot taken before the run.
    QCoro::Task<void> biasing = models->setupVocabularyBiasing(dictionary);
    co_await std::move(biasing);
}

void ReprocessService::fail(const Job& job, const QString& stage, const QString& userText, const Restore& restoring)
{
    QVariantMap failed = baseProperties(job);
    failed.insert(QStringLiteral("stage"), stage);
    capture(QStringLiteral("retranscription_failed"), failed);
    if (m_appState)
        m_appState->setLastError(userText);
    end(job, restoring, std::nullopt);
}

void ReprocessService::end(const Job& job, const Restore& restoring, std::optional<QUuid> newEntryId)
{
    // Not awaited: restore's own check decides whether anything is loaded back.
    if (restoring.previousId)
        restore(*restoring.previousId, job.modelId, restoring.dictionary);
    emit finished(job.entry.id, newEntryId);
    // Cleared from the event loop, after the restore has been started.
    QTimer::singleShot(0, this, [this] {
        // Until this runs, reprocess still returns false, including when a finished handler calls
        // it.
        m_reprocessingEntryId.reset();
        emit reprocessingEntryIdChanged();
    });
}

QVariantMap ReprocessService::baseProperties(const Job& job) const
{
    return {
        {QStringLiteral("model"), job.modelId},
        {QStringLiteral("original_model"), job.entry.modelId},
        {QStringLiteral("is_cloud"), job.isCloud},
        {QStringLiteral("language"), job.entry.language},
    };
}

void ReprocessService::capture(const QString& event, QVariantMap properties) const
{
    if (m_deps.analytics)
        m_deps.analytics(event, properties);
}
