/*
 * Drives the file-transcription queue kept in the application state. enqueue probes a file off the
 * main thread and prepends an entry; a single processQueue loop then takes the oldest Queued
 * entry, runs the transcription pipeline on it and writes the result back. Every write goes
 * through find and modifyEntry on the state's list, and each await is followed by a QPointer
 * check, because the service or the entry may be gone when the coroutine resumes. Cancellation,
 * re-transcription, re-analysis and speaker identification coordinate through the entry's status:
 * a late result is written only while the status still shows the work it belongs to. Exports run
 * in per-entry lanes on the worker pool and queue a drive sync once a folder was written.
 */
#include "transcribe/FileTranscriptionService.h"

#include "app/AppState.h"
#include "app/KeyReadOffThread.h"
#include "app/ProviderCredentialStore.h"
#include "app/UserFacingError.h"
#include "base/WendleLog.h"
#include "base/records/LanguageCatalog.h"
#include "cloud/CancellationToken.h"
#include "dictation/AudioFileLoader.h"
#include "models/ModelManaging.h"
#include "models/SpeakerTurns.h"
#include "textproc/DictionaryCorrector.h"
#include "transcribe/AudioWork.h"
#include "transcribe/TranscriptionExporter.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace {

// Prefixes every line with the service name before handing it to the shared log.
void log(const QString& line)
{
    WendleLog::log(QStringLiteral("FileTranscriptionService: ") + line);
}

// Upper-case id without braces. The same text fills the active set passed to cleanupTempFiles and
// is the prefix that cleanupTempFileIfNeeded matches temp file names against.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Result of one export task: a folder name on success, or the exception text with no folder when
// the exporter threw.
struct ExportOutcome {
    std::optional<QString> folderName;
    QString error;
};

// Copies the entry and directory into the task, so it exports the entry as it was stored at
// request time. Exceptions are turned into an ExportOutcome because ExportLanes requires work that
// does not throw.
std::function<ExportOutcome()> exportWork(FileTranscriptionEntry entry, QString directory)
{
    return [entry = std::move(entry), directory = std::move(directory)] {
        try {
            return ExportOutcome{TranscriptionExporter::exportEntry(entry, directory).folderName, {}};
        } catch (const std::exception& error) {
            return ExportOutcome{std::nullopt, QString::fromUtf8(error.what())};
        }
    };
}

// The folder named only when the transcript files were rewritten in it.
std::function<ExportOutcome()> reexportWork(FileTranscriptionEntry entry, QString directory)
{
    // A false return from reexport gives an outcome with neither folder nor error, which
    // reexportAndSync treats as nothing to sync rather than as a failure.
    return [entry = std::move(entry), directory = std::move(directory)] {
        try {
            return TranscriptionExporter::reexport(entry, directory) ? ExportOutcome{entry.folderName, {}}
                                                                     : ExportOutcome{};
        } catch (const std::exception& error) {
            return ExportOutcome{std::nullopt, QString::fromUtf8(error.what())};
        }
    };
}

// How long a file added to the queue may take to be probed: its header
// read, or, when that states no length, the whole file decoded to measure it.
constexpr std::chrono::seconds kProbeLimit{120};

// Maps a summarization provider to the credential store's provider. ollama has no stored key, so
// it yields nullopt and no key is read for it.
std::optional<CanonicalProvider> canonical(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::openai: return CanonicalProvider::openai;
    case LLMProvider::anthropic: return CanonicalProvider::anthropic;
    case LLMProvider::openrouter: return CanonicalProvider::openrouter;
    case LLMProvider::ollama: break;
    }
    return std::nullopt;
}

}  // namespace

// Downloading, Processing, Diarizing and Analyzing count as running work; Queued, Completed and
// Failed do not. Late progress and completion writes are dropped once an entry leaves these
// states, which is how removal and re-queueing silence a run.
bool isInFlight(const FileTranscriptionStatus& status)
{
    return status.is<FileTranscriptionStatus::Downloading>() || status.is<FileTranscriptionStatus::Processing>()
        || status.is<FileTranscriptionStatus::Diarizing>() || status.is<FileTranscriptionStatus::Analyzing>();
}

// Indexes by the status variant's alternative index, so the array must list names in the same
// order as FileTranscriptionStatus's alternatives. For example, index 2 prints as processing.
QString stageName(const FileTranscriptionStatus& status)
{
    static const char* const names[] = {"queued", "downloading", "processing", "diarizing", "analyzing", "completed", "failed"};
    return QString::fromLatin1(names[status.value.index()]);
}

FileTranscriptionService::FileTranscriptionService(FileTranscriptionDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Without an injected key loader, keys come from the credential store.
    if (!m_deps.loadKey)
        m_deps.loadKey = [](CanonicalProvider provider) { return ProviderCredentialStore::loadKey(provider); };
    // The pipeline uses the same model manager as the service.
    m_deps.pipeline.models = m_deps.models;
    // Analytics from the pipeline and from media analysis are routed through capture. The QPointer
    // guard makes callbacks that fire after the service is destroyed do nothing.
    QPointer<FileTranscriptionService> self = this;
    const auto send = [self](const QString& event, const QVariantMap& properties) {
        if (self)
            self->capture(event, properties);
    };
    m_deps.pipeline.analytics = send;
    m_deps.pipeline.analysis.analytics = send;
}

FileTranscriptionService::~FileTranscriptionService()
{
    // Raising the shared closing flag makes a probe still running in the pool give up, because
    // probeDuration was handed this flag as its stop signal.
    m_closing->store(true);
    // Quitting stops a running download at once.
    if (m_runToken)
        m_runToken->cancel();
}

void FileTranscriptionService::capture(const QString& event, QVariantMap properties) const
{
    // Nothing is sent without an analytics sink or an app state, or with telemetry turned off.
    // Every event that is sent gets a platform property.
    if (!m_deps.analytics || !m_appState || !m_appState->isTelemetryEnabled())
        return;
    properties.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    m_deps.analytics(event, properties);
}

// Linear search of the state's list; returns nullptr when there is no state or no entry with this
// id. The pointer refers into the state's list, so coroutines below copy the entry before they
// await.
const FileTranscriptionEntry* FileTranscriptionService::find(const QUuid& id) const
{
    if (!m_appState)
        return nullptr;
    for (const FileTranscriptionEntry& entry : m_appState->fileTranscriptions()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void FileTranscriptionService::modifyEntry(const QUuid& id, const std::function<void(FileTranscriptionEntry&)>& change)
{
    // Checking first means no state modification is issued for a missing id. Otherwise the change
    // is applied to the first matching entry inside one modification.
    if (!m_appState || !find(id))
        return;
    m_appState->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        for (FileTranscriptionEntry& entry : list) {
            if (entry.id == id) {
                change(entry);
                return;
            }
        }
    });
}

void FileTranscriptionService::setup(AppState* state)
{
    // The state pointer is replaced on every call, but temp-file cleanup runs only on the first
    // call with a non-null state.
    m_appState = state;
    if (!m_hasSetUp && state) {
        m_hasSetUp = true;
        // Entries still Queued or running keep their temp files; only their ids are passed as
        // active.
        QSet<QString> active;
        for (const FileTranscriptionEntry& entry : state->fileTranscriptions()) {
            if (!entry.status.is<FileTranscriptionStatus::Completed>() && !entry.status.is<FileTranscriptionStatus::Failed>())
                active.insert(idText(entry.id));
        }
        if (m_deps.cleanupTempFiles)
            m_deps.cleanupTempFiles(active);
    }
    // Resumes any entry left Queued in the stored list.
    startProcessingIfNeeded();
}

QCoro::Task<FileTranscriptionService::EnqueueOutcome> FileTranscriptionService::enqueue(QString path, QString language,
                                                                                        bool grammarCorrectionEnabled,
                                                                                        AnalysisProfile profile)
{
    // A default outcome, with neither id nor error, is returned when there is no state or when the
    // service is destroyed while probing.
    EnqueueOutcome outcome;
    if (!m_appState) {
        log(QStringLiteral("appState not set"));
        co_return outcome;
    }
    // A cloud model without its key: the file is kept, failed with what to
    // add, so that a retry once the key is in goes on without picking it again.
    std::optional<QString> heldFor;
    // With no model loaded, only a missing API key lets the file through, as a Failed entry
    // carrying the setup message. Any other setup gap refuses the file and returns that message as
    // the error.
    if (!m_deps.models || !m_deps.models->loadedModelId()) {
        const ModelSetupState setup = m_appState->modelSetupState();
        const QString missing = UserFacingError::noTranscriptionModel(setup).message;
        if (!setup.isMissingKey()) {
            log(QStringLiteral("enqueue blocked — no transcription model loaded"));
            outcome.error = missing;
            co_return outcome;
        }
        log(QStringLiteral("no transcription model loaded: its API key is missing; the file is kept for a retry"));
        heldFor = missing;
    }
    QPointer<FileTranscriptionService> self = this;
    // The probe runs off the main thread with the closing flag as its stop signal, so destroying
    // the service ends a long probe early; otherwise kProbeLimit bounds it.
    QFuture<AudioFileLoader::Result<double>> probing = AudioWork::probeDuration(path, kProbeLimit, m_closing);
    const AudioFileLoader::Result<double> duration = co_await probing;
    // The service or its state may be gone after the await; the outcome then stays empty.
    if (!self || !m_appState)
        co_return outcome;
    const QFileInfo info(path);
    QString failure;
    // A decode error takes precedence. A path that decoded but is not a regular file still fails,
    // reported as cannot-open with the file's name.
    if (const auto* error = std::get_if<AudioFileLoader::Error>(&duration))
        failure = error->userText();
    else if (!info.isFile())  // a folder the decoder happened to open
        failure = AudioFileLoader::Error{AudioFileLoader::Error::Kind::cannotOpenFile, info.fileName()}.userText();
    if (!failure.isEmpty()) {
        log(QStringLiteral("failed to read file info for ") + info.fileName() + QStringLiteral(": ") + failure);
        outcome.error = failure;
        co_return outcome;
    }
    // Only a successful probe reaches here, so the variant holds the duration.
    outcome = addEntry(path, std::get<double>(duration), language, grammarCorrectionEnabled, profile, heldFor);
    co_return outcome;
}

FileTranscriptionService::EnqueueOutcome FileTranscriptionService::addEntry(const QString& path, double seconds,
                                                                            const QString& language,
                                                                            bool grammarCorrectionEnabled,
                                                                            AnalysisProfile profile,
                                                                            const std::optional<QString>& heldFor)
{
    const QFileInfo info(path);
    FileTranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = info.fileName();
    entry.filePath = QUrl::fromLocalFile(info.absoluteFilePath());
    entry.fileSize = info.size();
    // Non-finite, zero or negative durations are stored as 0.0; a probe returning NaN or -1 leaves
    // a duration of 0.
    entry.duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    entry.dateAdded = QDateTime::currentDateTimeUtc();
    // A held file goes in as Failed with the setup message, so startProcessingIfNeeded below does
    // not pick it up until retranscribe re-queues it.
    entry.status = heldFor ? FileTranscriptionStatus{FileTranscriptionStatus::Failed{*heldFor}}
                           : FileTranscriptionStatus{FileTranscriptionStatus::Queued{}};
    entry.language = language;
    entry.grammarCorrectionEnabled = grammarCorrectionEnabled;
    entry.profile = profile;
    entry.source = MediaSource{MediaSource::LocalFile{info.absoluteFilePath()}};
    // New entries go to the front; processQueue scans from the back, so the oldest queued file
    // runs first.
    m_appState->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(entry); });

    log(QStringLiteral("enqueued ") + entry.fileName + QStringLiteral(" (id=") + idText(entry.id) + QStringLiteral(", duration=")
        + QString::asprintf("%.1f", entry.duration) + QStringLiteral("s)"));
    capture(QStringLiteral("media_enqueued"),
            {{QStringLiteral("source_type"), QStringLiteral("local_file")}, {QStringLiteral("profile"), rawValue(profile)}});
    startProcessingIfNeeded();
    // Success carries the new id and an empty error string.
    return {entry.id, QString()};
}

void FileTranscriptionService::startProcessingIfNeeded()
{
    // m_isProcessing keeps a single queue loop running. A second call while the loop runs returns
    // at once, and the running loop finds new Queued entries on its own.
    if (!m_appState || m_isProcessing)
        return;
    const auto& list = m_appState->fileTranscriptions();
    const bool anyQueued = std::any_of(list.cbegin(), list.cend(), [](const FileTranscriptionEntry& e) {
        return e.status.is<FileTranscriptionStatus::Queued>();
    });
    if (!anyQueued)
        return;
    m_isProcessing = true;
    emit processingChanged();
    // The returned task is not awaited; the loop continues on its own and clears m_isProcessing
    // when it ends.
    processQueue();
}

QCoro::Task<void> FileTranscriptionService::processQueue()
{
    QPointer<FileTranscriptionService> self = this;
    log(QStringLiteral("processQueue started"));
    // The list is re-read on each pass, so entries added, removed or re-queued while a file was
    // processed are seen on the next pass.
    while (self && m_appState) {
        std::optional<QUuid> next;
        const auto& list = m_appState->fileTranscriptions();
        // Scanning from the back takes the oldest Queued entry, since addEntry prepends.
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (it->status.is<FileTranscriptionStatus::Queued>()) {
                next = it->id;
                break;
            }
        }
        if (!next)
            break;
        const QUuid id = *next;
        co_await processFile(id);
    }
    if (!self)
        co_return;
    // The flag is cleared before calling startProcessingIfNeeded, which would otherwise return at
    // once.
    m_isProcessing = false;
    emit processingChanged();
    startProcessingIfNeeded();
    log(QStringLiteral("processQueue finished"));
}

QCoro::Task<std::optional<TranscriptionPipeline::LLMConfig>> FileTranscriptionService::snapshotLLMConfig(
    AnalysisProfile profile) const
{
    // AnalysisProfile::None means no analysis, which the pipeline receives as an empty config.
    if (profile == AnalysisProfile::None || !m_appState)
        co_return std::nullopt;
    TranscriptionPipeline::LLMConfig config;
    // An unrecognised stored provider falls back to openai.
    config.provider = LLMProviders::fromRawValue(m_appState->summarizationProvider()).value_or(LLMProvider::openai);
    config.model = m_appState->summarizationModel();
    // An empty host would be refused as an address; it means the default.
    if (!m_appState->ollamaHost().trimmed().isEmpty())
        config.host = m_appState->ollamaHost();
    // Only providers with a stored key read it, and on another thread; for ollama apiKey stays
    // empty.
    if (const auto provider = canonical(config.provider)) {
        QFuture<std::optional<QString>> reading = readKeyOffThread(m_deps.loadKey, *provider);
        config.apiKey = co_await reading;
    }
    co_return config;
}

bool FileTranscriptionService::applyProgress(const QUuid& id, const FileTranscriptionStatus& status,
                                             const std::optional<QList<FileTranscriptionSegment>>& segments,
                                             std::optional<qint64> completedChunks)
{
    // Returns false and writes nothing when the entry was removed or has left the in-flight
    // states, for example after retranscribe re-queued it, so a stale run cannot overwrite it.
    const FileTranscriptionEntry* entry = find(id);
    if (!entry || !isInFlight(entry->status))
        return false;
    modifyEntry(id, [&](FileTranscriptionEntry& e) {
        e.status = status;
        if (segments)
            e.segments = *segments;
        if (completedChunks)
            e.completedChunks = *completedChunks;
    });
    // A finished chunk is stored at once, so a crash loses at most the chunk
    // being recognised.
    if (completedChunks)
        m_appState->saveFileTranscriptionsNow();
    return true;
}

void FileTranscriptionService::stopRunIfFor(const QUuid& id)
{
    // Cancels only when this id is the one being processed now.
    if (m_runningId == id && m_runToken)
        m_runToken->cancel();
}

QCoro::Task<void> FileTranscriptionService::processFile(QUuid id)
{
    QPointer<FileTranscriptionService> self = this;
    const FileTranscriptionEntry* found = find(id);
    if (!found) {
        log(QStringLiteral("entry disappeared before processing (id=") + idText(id) + QLatin1Char(')'));
        co_return;
    }
    // Copied because the pointer refers into the state's list, which the writes and awaits below
    // may change.
    const FileTranscriptionEntry entry = *found;
    const QString source = TranscriptionPipeline::sourceType(entry);
    log(QStringLiteral("processing ") + entry.fileName);
    // Dropping the identification token makes any speaker identification still running for this
    // entry stale, so it stops writing.
    m_identifications.remove(id);
    modifyEntry(id, [](FileTranscriptionEntry& e) { e.status = FileTranscriptionStatus{FileTranscriptionStatus::Processing{0}}; });

    TranscriptionPipeline::RunControl control;
    control.cancel = std::make_shared<CancellationToken>();
    // The pipeline polls this check. Once the service is gone, the entry is removed, or its status
    // is no longer in flight, the run counts as cancelled.
    control.isCancelled = [self, id] {
        if (!self)
            return true;
        const FileTranscriptionEntry* current = self->find(id);
        return !current || !isInFlight(current->status);
    };
    // Progress goes through applyProgress, which ignores reports for an entry that is no longer in
    // flight.
    control.onProgress = [self, id](const FileTranscriptionStatus& status,
                                    const std::optional<QList<FileTranscriptionSegment>>& segments,
                                    std::optional<qint64> completedChunks) {
        if (self)
            self->applyProgress(id, status, segments, completedChunks);
    };
    // Recorded so that cancel, retranscribe and the destructor can stop this run through its
    // token.
    m_runningId = id;
    m_runToken = control.cancel;

    QCoro::Task<std::optional<TranscriptionPipeline::LLMConfig>> snapshot = snapshotLLMConfig(entry.profile);
    // The provider settings and key are read once before the pipeline starts; later changes to
    // them do not reach this run.
    const std::optional<TranscriptionPipeline::LLMConfig> config = co_await std::move(snapshot);
    if (!self || !m_appState)
        co_return;
    // The dictionary is also captured once, at the start of the run.
    const PersonalDictionary dictionary = m_appState->personalDictionary();

    std::optional<TranscriptionPipeline::Result> result;
    std::exception_ptr failure;
    QString description;
    // The exception is kept as an exception_ptr so that handleFailure can tell a cancellation from
    // other errors.
    try {
        TranscriptionPipeline::Result finished =
            co_await TranscriptionPipeline::process(entry, config, dictionary, control, m_deps.pipeline);
        result = std::move(finished);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        description = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Cleared before the result is written, so later cancels no longer target this finished run.
    m_runningId.reset();
    m_runToken.reset();

    if (!result) {
        handleFailure(entry, source, failure, description);
        co_return;
    }

    // Completion write.
    bool applied = false;
    const FileTranscriptionEntry* current = find(id);
    // The result is written only if the entry is still in flight; a removed or re-queued entry
    // keeps its current state and the result is dropped.
    if (current && isInFlight(current->status)) {
        modifyEntry(id, [&](FileTranscriptionEntry& e) {
            e.segments = result->segments;
            e.analysis = result->analysis;
            e.analysisError = result->analysisError;
            e.analysisUserError = result->analysisUserError ? std::optional<QJsonObject>(result->analysisUserError->toJson())
                                                            : std::nullopt;
            e.speakerCount = result->speakerCount;
            // A successful analysis clears any analysis error the pipeline also reported.
            if (e.analysis) {
                e.analysisError.reset();
                e.analysisUserError.reset();
            }
            e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
            e.completedChunks.reset();
        });
        applied = true;
    }
    // For URL sources, the stored size becomes that of the downloaded audio file, if that file
    // still exists.
    if (result->audioFilePath && std::holds_alternative<MediaSource::Url>(entry.source.value)) {
        const QFileInfo audio(*result->audioFilePath);
        if (audio.exists())
            modifyEntry(id, [&](FileTranscriptionEntry& e) { e.fileSize = audio.size(); });
    }
    const FileTranscriptionEntry* written = find(id);
    const qint64 words = written ? written->wordCount() : 0;
    const QString model = m_deps.models && m_deps.models->loadedModelId() ? *m_deps.models->loadedModelId()
                                                                          : QStringLiteral("unknown");
    const double duration = written ? written->duration : 0.0;
    // The telemetry format is the lower-cased suffix of the downloaded file, or else of the local
    // file. For example, Talk.MP3 gives mp3, and a name without a suffix gives unknown.
    QString format = QStringLiteral("unknown");
    if (result->audioFilePath)
        format = QFileInfo(*result->audioFilePath).suffix().toLower();
    else if (entry.filePath)
        format = QFileInfo(entry.filePath->toLocalFile()).suffix().toLower();
    if (format.isEmpty())
        format = QStringLiteral("unknown");

    if (applied) {
        // The export finishes before completion telemetry is sent, and the service may be gone
        // afterwards.
        co_await exportCompletedEntry(id);
        if (!self)
            co_return;
        // grammar_corrected is true only if correction was requested and the catalog marks the
        // language as supporting it; an unknown language counts as false.
        const auto language = LanguageCatalog::language(entry.language);
        capture(QStringLiteral("file_transcription_completed"),
                {{QStringLiteral("model"), model},
                 {QStringLiteral("duration_seconds"), duration},
                 {QStringLiteral("word_count"), words},
                 {QStringLiteral("chunk_count"), result->chunkCount},
                 {QStringLiteral("grammar_corrected"),
                  entry.grammarCorrectionEnabled && language && language->supportsGrammarCorrection},
                 {QStringLiteral("language"), entry.language},
                 {QStringLiteral("file_format"), format}});
        capture(QStringLiteral("media_transcription_completed"),
                {{QStringLiteral("source_type"), source},
                 {QStringLiteral("profile"), rawValue(entry.profile)},
                 {QStringLiteral("model"), model},
                 {QStringLiteral("duration_seconds"), duration},
                 {QStringLiteral("word_count"), words},
                 {QStringLiteral("chunk_count"), result->chunkCount},
                 {QStringLiteral("language"), entry.language}});
        log(QStringLiteral("completed ") + entry.fileName + QStringLiteral(" — %1 words, %2 segments").arg(words).arg(result->segments.size()));
    } else {
        log(entry.fileName + QStringLiteral(" was re-queued during processing, skipping completion"));
    }
    // Runs for written and dropped results alike; it touches only URL sources.
    cleanupTempFileIfNeeded(entry);
}

QCoro::Task<void> FileTranscriptionService::exportCompletedEntry(QUuid id)
{
    QPointer<FileTranscriptionService> self = this;
    const FileTranscriptionEntry* found = find(id);
    if (!found)
        co_return;
    // Entry and directory are copied now, so the lane exports the entry as stored at this moment
    // even if it changes before the task runs.
    const FileTranscriptionEntry entry = *found;
    const QString directory = m_appState->summaryDirectory();
    // ExportLanes orders this after any earlier export of the same entry.
    QFuture<ExportOutcome> work = m_exportLanes.run<ExportOutcome>(id, exportWork(entry, directory));
    const ExportOutcome outcome = co_await work;
    if (!self || !m_appState)
        co_return;
    // A failed export is only logged; the entry stays Completed without a folder name.
    if (!outcome.folderName) {
        WendleLog::log(QStringLiteral("TranscriptionExporter: export failed for ") + entry.fileName + QStringLiteral(": ")
                       + outcome.error);
        co_return;
    }
    const QString folder = *outcome.folderName;
    modifyEntry(id, [&](FileTranscriptionEntry& e) { e.folderName = folder; });
    // Drive sync is optional, and it is queued only after a folder was written.
    if (m_appState->services().queueDriveSync)
        m_appState->services().queueDriveSync(QStringLiteral("file_transcription_completed"));
}

void FileTranscriptionService::handleFailure(const FileTranscriptionEntry& entry, const QString& sourceType,
                                             std::exception_ptr error, const QString& description)
{
    log(QStringLiteral("pipeline failed for ") + entry.fileName + QStringLiteral(": ") + description);
    const FileTranscriptionEntry* current = find(entry.id);
    // The stage is read before the status is overwritten, so telemetry reports where the run
    // failed, for example downloading rather than failed.
    const QString stage = current ? stageName(current->status) : QStringLiteral("unknown");
    // Only an entry still in flight becomes Failed; a removed entry is gone, and a re-queued one
    // stays Queued.
    if (current && isInFlight(current->status))
        modifyEntry(entry.id, [&](FileTranscriptionEntry& e) {
            e.status = FileTranscriptionStatus{FileTranscriptionStatus::Failed{description}};
        });

    bool cancelled = false;
    // Rethrowing the stored exception is how its type is tested. Anything other than
    // CancelledError, including no exception at all, counts as a real failure.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TranscriptionPipeline::CancelledError&) {
        cancelled = true;
    } catch (...) {
    }
    // Cancellations are not reported as failures.
    if (!cancelled) {
        capture(QStringLiteral("media_transcription_failed"),
                {{QStringLiteral("source_type"), sourceType},
                 {QStringLiteral("profile"), rawValue(entry.profile)},
                 {QStringLiteral("error"), description},
                 {QStringLiteral("stage_at_failure"), stage},
                 {QStringLiteral("duration_seconds"), entry.duration}});
        // URL imports also report the failing host, or unknown when the URL has none.
        if (const auto* url = std::get_if<MediaSource::Url>(&entry.source.value)) {
            const QString host = QUrl(url->originalURL).host();
            capture(QStringLiteral("url_import_failed"),
                    {{QStringLiteral("url_domain"), host.isEmpty() ? QStringLiteral("unknown") : host},
                     {QStringLiteral("error"), description}});
        }
    }
    cleanupTempFileIfNeeded(entry);
}

void FileTranscriptionService::cleanupTempFileIfNeeded(const FileTranscriptionEntry& entry)
{
    // Only URL sources download temp files, and cleanup runs only when a download folder is
    // configured.
    if (!std::holds_alternative<MediaSource::Url>(entry.source.value) || m_deps.pipeline.media.downloadFolder.isEmpty())
        return;
    const QString prefix = idText(entry.id);
    QDir folder(m_deps.pipeline.media.downloadFolder);
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        // Matches files named by the id, with or without an extension or further suffixes: for an
        // id text X, both X.m4a and X.m4a.part are removed. Hidden files are listed too.
        if (file.completeBaseName() == prefix || file.fileName().startsWith(prefix)) {
            QFile::remove(file.filePath());
            log(QStringLiteral("cleaned up temp file ") + file.fileName());
        }
    }
}

void FileTranscriptionService::cancel(const QUuid& id)
{
    if (!m_appState)
        return;
    const FileTranscriptionEntry* entry = find(id);
    const QString name = entry ? entry->fileName : QStringLiteral("unknown");
    // The entry is removed before the token is cancelled, so the pipeline's isCancelled check also
    // sees the run as cancelled and no later write finds the entry.
    m_appState->removeFileTranscription(id);
    // Invalidates any speaker identification for this id.
    m_identifications.remove(id);
    stopRunIfFor(id);
    log(QStringLiteral("cancelled ") + name + QStringLiteral(" (id=") + idText(id) + QLatin1Char(')'));
}

void FileTranscriptionService::retranscribe(const QUuid& id, std::optional<AnalysisProfile> profile)
{
    if (!m_appState)
        return;
    const FileTranscriptionEntry* entry = find(id);
    if (!entry) {
        log(QStringLiteral("retranscribe — entry not found (id=") + idText(id) + QLatin1Char(')'));
        return;
    }
    // Without a loaded model, the entry is marked Failed with the setup message instead of being
    // queued.
    if (!m_deps.models || !m_deps.models->loadedModelId()) {
        log(QStringLiteral("retranscribe blocked — no transcription model loaded"));
        const QString message = UserFacingError::noTranscriptionModel(m_appState->modelSetupState()).message;
        modifyEntry(id, [&](FileTranscriptionEntry& e) { e.status = FileTranscriptionStatus{FileTranscriptionStatus::Failed{message}}; });
        return;
    }
    // A missing local file fails the entry with a message instead of queueing it; URL sources skip
    // this check.
    const bool isURL = std::holds_alternative<MediaSource::Url>(entry->source.value);
    if (!isURL && entry->filePath && !QFileInfo::exists(entry->filePath->toLocalFile())) {
        const QString name = QFileInfo(entry->filePath->toLocalFile()).fileName();
        log(QStringLiteral("retranscribe — file not found: ") + name);
        const QString message = UserFacingError::sourceFileMissing(name).message;
        modifyEntry(id, [&](FileTranscriptionEntry& e) { e.status = FileTranscriptionStatus{FileTranscriptionStatus::Failed{message}}; });
        return;
    }
    // A running re-analysis for this entry is cancelled and forgotten, as is any speaker
    // identification.
    if (const auto running = m_reanalyses.take(id))
        running->cancel();
    m_identifications.remove(id);
    // Counts as a change only when a profile is given and it differs from the stored one.
    const bool profileChanged = profile && *profile != entry->profile;
    const QString profileName = rawValue(profile.value_or(entry->profile));
    const QString fileName = entry->fileName;
    // Cancelling first and then setting Queued makes the old run's isCancelled true and drops its
    // progress and completion writes; processQueue then picks the entry up afresh.
    stopRunIfFor(id);
    modifyEntry(id, [&](FileTranscriptionEntry& e) {
        if (profile)
            e.profile = *profile;
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Queued{}};
        e.segments.clear();
        e.completedChunks.reset();
        e.editedText.reset();
        e.analysisError.reset();
        // The old analysis is dropped when a new profile is given or the source is a URL; a local
        // file retranscribed with no profile keeps it.
        if (profile || isURL)
            e.analysis.reset();
        if (!profile && isURL)
            e.filePath.reset();
    });
    log(QStringLiteral("retranscribing ") + fileName + QStringLiteral(" (id=") + idText(id) + QStringLiteral(", profile=")
        + profileName + QLatin1Char(')'));
    capture(QStringLiteral("media_retranscribed"),
            {{QStringLiteral("source_type"), isURL ? QStringLiteral("url") : QStringLiteral("local_file")},
             {QStringLiteral("profile"), profileName},
             {QStringLiteral("has_profile_change"), profileChanged}});
    // The queue loop starts if it is idle; if it is running, it finds this entry on a later pass.
    startProcessingIfNeeded();
}

// ---- Re-analysis

void FileTranscriptionService::reanalyze(const QUuid& id, AnalysisProfile profile)
{
    if (!m_appState)
        return;
    // The profile and the cleared analysis are stored even when the checks in reanalyze(id) then
    // refuse to run, for example for an entry not yet completed.
    modifyEntry(id, [&](FileTranscriptionEntry& e) {
        e.profile = profile;
        e.analysis.reset();
        e.analysisError.reset();
    });
    reanalyze(id);
}

void FileTranscriptionService::reanalyze(const QUuid& id)
{
    if (!m_appState)
        return;
    const FileTranscriptionEntry* entry = find(id);
    if (!entry) {
        log(QStringLiteral("reanalyze — entry not found (id=") + idText(id) + QLatin1Char(')'));
        return;
    }
    if (!entry->status.is<FileTranscriptionStatus::Completed>()) {
        // The status is logged with its detail, such as processing(0.5), downloading(0.2) or
        // failed(<error>).
        QString printed = stageName(entry->status);
        if (const auto* p = std::get_if<FileTranscriptionStatus::Processing>(&entry->status.value))
            printed += QStringLiteral("(%1)").arg(p->progress);
        else if (const auto* d = std::get_if<FileTranscriptionStatus::Downloading>(&entry->status.value))
            printed += QStringLiteral("(%1)").arg(d->progress);
        else if (const auto* f = std::get_if<FileTranscriptionStatus::Failed>(&entry->status.value))
            printed += QStringLiteral("(") + f->error + QLatin1Char(')');
        log(QStringLiteral("reanalyze — entry not completed (status=") + printed + QStringLiteral(", id=") + idText(id)
            + QLatin1Char(')'));
        return;
    }
    if (entry->profile == AnalysisProfile::None) {
        log(QStringLiteral("reanalyze — no profile set (id=") + idText(id) + QLatin1Char(')'));
        return;
    }
    if (entry->segments.isEmpty()) {
        log(QStringLiteral("reanalyze — no segments (id=") + idText(id) + QLatin1Char(')'));
        return;
    }
    // A newer request replaces an older one: the old token is cancelled, and the new one, kept in
    // m_reanalyses, marks the current run.
    if (const auto running = m_reanalyses.take(id))
        running->cancel();
    const auto cancel = std::make_shared<CancellationToken>();
    m_reanalyses.insert(id, cancel);
    // Not awaited; the task runs on its own.
    startReanalysis(id, cancel);
}

QCoro::Task<void> FileTranscriptionService::startReanalysis(QUuid id, std::shared_ptr<CancellationToken> cancel)
{
    QPointer<FileTranscriptionService> self = this;
    QCoro::Task<std::optional<TranscriptionPipeline::LLMConfig>> snapshot = snapshotLLMConfig(find(id)->profile);
    const std::optional<TranscriptionPipeline::LLMConfig> config = co_await std::move(snapshot);
    if (!self || !m_appState)
        co_return;
    const FileTranscriptionEntry* entry = find(id);
    // Another run, a re-transcription or a removal came while the key was read.
    if (cancel->isCancelled() || m_reanalyses.value(id) != cancel || !config || !entry
        || !entry->status.is<FileTranscriptionStatus::Completed>() || entry->segments.isEmpty()) {
        // Only this run's own token is removed; a newer request's token stays.
        if (m_reanalyses.value(id) == cancel)
            m_reanalyses.remove(id);
        co_return;
    }
    // A missing key for a provider that needs one leaves the entry Completed with an analysis
    // error, and nothing is run.
    if (config->provider != LLMProvider::ollama && !config->apiKey) {
        m_reanalyses.remove(id);
        const QString message = QStringLiteral("No API key configured for ") + LLMProviders::displayName(config->provider)
            + QStringLiteral(". Add one in Settings → LLM.");
        modifyEntry(id, [&](FileTranscriptionEntry& e) { e.analysisError = message; });
        co_return;
    }

    Reanalysis job;
    job.id = id;
    job.fileName = entry->fileName;
    QStringList texts;
    for (const FileTranscriptionSegment& segment : entry->segments)
        texts.append(segment.text);
    // The analysed transcript is the segment texts joined with single spaces.
    job.transcript = texts.join(QLatin1Char(' '));
    job.profile = entry->profile;
    job.sourceType = TranscriptionPipeline::sourceType(*entry);
    job.config = *config;
    // The ollama host is taken from the current settings; an empty or blank host means the
    // default.
    job.config.host = m_appState->ollamaHost().trimmed().isEmpty() ? std::nullopt : std::optional<QString>(m_appState->ollamaHost());
    job.cancel = cancel;

    // Analyzing marks the run as live; commitReanalysis and the failure path write only while the
    // entry still shows it.
    modifyEntry(id, [](FileTranscriptionEntry& e) {
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Analyzing{}};
        e.analysisError.reset();
        e.analysisUserError.reset();
    });
    log(QStringLiteral("reanalyzing ") + job.fileName + QStringLiteral(" (id=") + idText(id) + QLatin1Char(')'));
    capture(QStringLiteral("media_reanalyzed"),
            {{QStringLiteral("source_type"), job.sourceType}, {QStringLiteral("profile"), rawValue(job.profile)}});
    QCoro::Task<void> running = runReanalysis(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> FileTranscriptionService::runReanalysis(Reanalysis job)
{
    QPointer<FileTranscriptionService> self = this;
    std::optional<MediaAnalysis> analysis;
    std::exception_ptr failure;
    QString description;
    try {
        // The optional preflight runs first; an exception from it is handled like an analysis
        // failure.
        if (m_deps.preflight)
            co_await m_deps.preflight(job.config.provider, job.config.host, job.config.model);
        // A copy of the shared analysis context gets this job's cancel token and the reanalysis
        // flag, so the stored context is not altered.
        MediaAnalysisService::Context context = m_deps.pipeline.analysis;
        context.llm.cancel = job.cancel;
        context.reanalysis = true;
        MediaAnalysis result = co_await MediaAnalysisService::analyzeTranscript(job.transcript, job.profile, job.sourceType,
                                                                               job.config, context);
        analysis = std::move(result);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        description = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (analysis) {
        co_await commitReanalysis(job.id, *analysis);
        if (!self)
            co_return;
        log(QStringLiteral("reanalyze completed for ") + job.fileName);
    } else {
        log(QStringLiteral("reanalyze failed: ") + description);
        // Errors are mapped to a user-facing error when a mapper is injected, or else to an
        // unknown one for the analysis stage; telemetry gets its code, not the raw text.
        const UserFacingError userError = m_deps.pipeline.userFacingError
            ? m_deps.pipeline.userFacingError(failure, QStringLiteral("analysis"))
            : UserFacingError::unknown(QStringLiteral("analysis"));
        capture(QStringLiteral("media_analysis_failed"),
                {{QStringLiteral("source_type"), job.sourceType},
                 {QStringLiteral("profile"), rawValue(job.profile)},
                 {QStringLiteral("provider"), LLMProviders::rawValue(job.config.provider)},
                 {QStringLiteral("model"), job.config.model},
                 {QStringLiteral("error"), userError.telemetryCode}});
        const FileTranscriptionEntry* entry = find(job.id);
        // Only an entry still Analyzing goes back to Completed with the error; a removed or
        // re-queued entry is left alone.
        if (entry && entry->status.is<FileTranscriptionStatus::Analyzing>())
            modifyEntry(job.id, [&](FileTranscriptionEntry& e) {
                e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
                e.analysisError = description;
                e.analysisUserError = userError.toJson();
            });
    }
    // Removes the map entry only if it still belongs to this job, so a newer re-analysis keeps its
    // token.
    if (m_reanalyses.value(job.id) == job.cancel)
        m_reanalyses.remove(job.id);
}

QCoro::Task<void> FileTranscriptionService::commitReanalysis(QUuid id, MediaAnalysis analysis)
{
    const FileTranscriptionEntry* entry = find(id);
    if (!entry)
        co_return;
    // The result is kept only if the entry is still Analyzing; if something else changed the
    // status in the meantime, that status stays.
    if (entry->status.is<FileTranscriptionStatus::Analyzing>()) {
        modifyEntry(id, [&](FileTranscriptionEntry& e) {
            e.analysis = analysis;
            e.analysisError.reset();
            e.analysisUserError.reset();
            e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
        });
    } else {
        log(QStringLiteral("reanalyze — status changed externally, abandoning result (id=") + idText(id) + QLatin1Char(')'));
    }
    // The export below runs in both cases, with the entry as stored now.
    QPointer<FileTranscriptionService> self = this;
    const FileTranscriptionEntry current = *find(id);
    QFuture<ExportOutcome> work = m_exportLanes.run<ExportOutcome>(id, exportWork(current, m_appState->summaryDirectory()));
    const ExportOutcome outcome = co_await work;
    if (!self || !m_appState)
        co_return;
    // An export failure is logged; the analysis stays committed.
    if (!outcome.folderName) {
        log(QStringLiteral("reanalyze export failed: ") + outcome.error);
        co_return;
    }
    const QString folder = *outcome.folderName;
    modifyEntry(id, [&](FileTranscriptionEntry& e) { e.folderName = folder; });
    if (m_appState->services().queueDriveSync)
        m_appState->services().queueDriveSync(QStringLiteral("file_analysis_completed"));
}

// ---- Speaker identification

void FileTranscriptionService::identifySpeakers(const QUuid& id)
{
    const FileTranscriptionEntry* entry = find(id);
    // Identification needs a completed entry, a model manager and a local audio file that is still
    // on disk.
    if (!entry || !entry->status.is<FileTranscriptionStatus::Completed>() || !m_deps.models)
        return;
    if (!entry->filePath || !QFileInfo(entry->filePath->toLocalFile()).isFile()) {
        log(QStringLiteral("identifySpeakers — audio file not available"));
        return;
    }
    Identification job;
    job.id = id;
    // Each run gets a fresh token, and the map keeps the latest one per entry, so starting again
    // makes an earlier run for the same entry stale.
    job.token = ++m_nextIdentification;
    job.audioPath = entry->filePath->toLocalFile();
    job.language = entry->language;
    job.dictionary = m_appState->personalDictionary();
    job.promptTokens = m_deps.models->tokenizeDictionary(job.dictionary);
    m_identifications.insert(id, job.token);
    // Diarizing is set before the work starts; identificationCurrent accepts it as well as the
    // Processing status written after each turn.
    modifyEntry(id, [](FileTranscriptionEntry& e) { e.status = FileTranscriptionStatus{FileTranscriptionStatus::Diarizing{}}; });
    runIdentification(std::move(job));
}

bool FileTranscriptionService::identificationCurrent(const Identification& job) const
{
    const FileTranscriptionEntry* entry = find(job.id);
    // A run is current only while its token is the stored one and the entry shows Diarizing or
    // Processing. cancel, retranscribe, processFile or a newer identification each end that.
    return entry && m_identifications.value(job.id) == job.token
        && (entry->status.is<FileTranscriptionStatus::Processing>() || entry->status.is<FileTranscriptionStatus::Diarizing>());
}

void FileTranscriptionService::endIdentification(const Identification& job, const std::optional<QString>& failure)
{
    // The entry goes back to Completed only for the current run, leaving any status set by other
    // work untouched.
    if (identificationCurrent(job))
        modifyEntry(job.id, [](FileTranscriptionEntry& e) { e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}}; });
    // A stale run leaves a newer run's token in place.
    if (m_identifications.value(job.id) == job.token)
        m_identifications.remove(job.id);
    // A failure is logged and signalled; a run that found no turns ends quietly.
    if (failure) {
        log(QStringLiteral("identifySpeakers failed: ") + *failure);
        emit speakerIdentificationFailed(job.id, *failure);
    }
}

QCoro::Task<void> FileTranscriptionService::runIdentification(Identification job)
{
    QPointer<FileTranscriptionService> self = this;
    // Kept as a raw pointer for the whole run. The diarizer is released only if it was prepared,
    // even when diarize throws.
    ModelManaging* models = m_deps.models;
    QList<SpeakerTurn> turns;
    QString failure;
    bool prepared = false;
    try {
        co_await models->prepareDiarizer();
        prepared = true;
        QList<SpeakerTurn> found = co_await models->diarize(job.audioPath);
        turns = std::move(found);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (prepared)
        models->cleanupDiarizer();
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        endIdentification(job, failure);
        co_return;
    }
    // Consecutive turns are merged before transcribing. No turns ends the run with the entry
    // Completed and its segments unchanged.
    const QList<SpeakerTurn> merged = SpeakerTurns::mergeConsecutive(turns);
    if (merged.isEmpty()) {
        endIdentification(job, std::nullopt);
        co_return;
    }
    log(QStringLiteral("identifySpeakers — %1 turns, transcribing each...").arg(merged.size()));
    // The dictionary is prepared once for all turns, and the language is resolved to the form
    // recognition expects.
    const DictionaryCorrector::PreparedDictionary prepared_ = DictionaryCorrector::PreparedDictionary::prepare(job.dictionary);
    const std::optional<QString> language = TranscriptionPipeline::recognitionLanguage(job.language);
    QList<FileTranscriptionSegment> segments;
    QSet<QString> speakers;
    for (qsizetype k = 0; k < merged.size(); ++k) {
        // Checked before each turn, so a cancel or re-transcription stops the loop without
        // writing.
        if (!identificationCurrent(job))
            co_return;
        const SpeakerTurn turn = merged.at(k);
        try {
            // Loads only this turn's span, from its start to its end, and transcribes it with the
            // turn's start as the time offset.
            QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loading =
                AudioWork::loadChunk(job.audioPath, AudioFileLoader::ChunkBoundary{turn.startTime, turn.endTime, turn.endTime});
            AudioFileLoader::Result<AudioFileLoader::AudioChunk> loaded = co_await loading;
            if (!self)
                co_return;
            // A loader error becomes an exception, so it is handled with the other per-turn
            // failures below.
            if (const auto* error = std::get_if<AudioFileLoader::Error>(&loaded))
                throw std::runtime_error(error->userText().toStdString());
            AudioFileLoader::AudioChunk chunk = std::move(std::get<AudioFileLoader::AudioChunk>(loaded));
            const double start = chunk.startTime;
            const QList<FileTranscriptionSegment> recognised =
                co_await models->transcribeFile(std::move(chunk.samples), language, job.promptTokens, start);
            if (!self)
                co_return;
            QStringList texts;
            for (const FileTranscriptionSegment& s : recognised)
                texts.append(s.text);
            // Dictionary correction is skipped when the dictionary has no entries.
            const QString text = job.dictionary.entries.isEmpty() ? texts.join(QLatin1Char(' '))
                                                                  : DictionaryCorrector::correct(texts.join(QLatin1Char(' ')), prepared_);
            // Turns that yield only whitespace are dropped and do not count toward the speaker
            // count.
            if (!text.trimmed().isEmpty()) {
                speakers.insert(turn.speakerId);
                segments.append({QUuid::createUuid(), turn.startTime, turn.endTime, text, text, turn.speakerId});
            }
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty()) {
            endIdentification(job, failure);
            co_return;
        }
        if (identificationCurrent(job)) {
            // Progress is the share of turns done; after the third of four turns it is 0.75,
            // stored as Processing.
            const double progress = double(k + 1) / double(merged.size());
            modifyEntry(job.id, [&](FileTranscriptionEntry& e) {
                e.status = FileTranscriptionStatus{FileTranscriptionStatus::Processing{progress}};
            });
        }
    }
    if (!identificationCurrent(job))
        co_return;
    // Existing segments are replaced only when some turn produced text, and editedText is cleared
    // along with them.
    modifyEntry(job.id, [&](FileTranscriptionEntry& e) {
        if (!segments.isEmpty()) {
            e.segments = segments;
            e.speakerCount = speakers.size();
            e.editedText.reset();
        }
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    });
    m_identifications.remove(job.id);
    const QString reason = QStringLiteral("file_diarization_completed");
    const QString failureLog = QStringLiteral("TranscriptionExporter: diarization reexport failed: ");
    // The files are rewritten from the stored entry, and a drive sync is queued with the
    // diarization reason.
    co_await reexportAndSync(job.id, reason, failureLog);
    if (!self)
        co_return;
    log(QStringLiteral("identifySpeakers completed — %1 speakers").arg(speakers.size()));
}

void FileTranscriptionService::reexportEdited(const QUuid& id)
{
    // Not awaited; the re-export runs on its own.
    reexportAndSync(id, QStringLiteral("file_transcription_reexported"), QStringLiteral("TranscriptionExporter: reexport failed: "));
}

QCoro::Task<void> FileTranscriptionService::reexportAndSync(QUuid id, QString reason, QString failureLog)
{
    QPointer<FileTranscriptionService> self = this;
    const FileTranscriptionEntry* entry = find(id);
    if (!entry || !m_appState)
        co_return;
    // Copied before the await, so the export uses the entry as stored now.
    const FileTranscriptionEntry current = *entry;
    const QString directory = m_appState->summaryDirectory();
    std::function<ExportOutcome()> work = reexportWork(current, directory);
    QFuture<ExportOutcome> running = m_exportLanes.run<ExportOutcome>(id, work);
    const ExportOutcome outcome = co_await running;
    if (!self || !m_appState)
        co_return;
    // An error is logged with the caller's prefix, and no sync is queued.
    if (!outcome.error.isEmpty()) {
        WendleLog::log(failureLog + outcome.error);
        co_return;
    }
    // A record that was never exported has nothing in the mirrored folder.
    if (!outcome.folderName)
        co_return;
    if (m_appState->services().queueDriveSync)
        m_appState->services().queueDriveSync(reason);
}
