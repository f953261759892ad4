// Start-up resolution of stored settings, the shortcut configuration, the
// reset of records left active, and the drive-sync state.
#include "app/AppState.h"
#include "base/WavDuration.h"

#include "app/RecordListLoader.h"
#include "app/UserFacingError.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "base/records/LanguageCatalog.h"
#include "app/LLMProvider.h"
#include "models/records/ModelCatalog.h"

#include <QJsonDocument>

#include <array>

namespace {

// Used both when nothing is stored and when the stored id is unknown to ModelCatalog.
const QString kDefaultModelId = QStringLiteral("whisper-small.en");
// The summary model used when the provider is unknown or its curated list is empty.
const QString kFallbackSummaryModel = QStringLiteral("gpt-6-luna");

}  // namespace

namespace {

// The errors the start-up reset puts on meetings that stopped half-way.
QJsonObject localProcessingFailed(const QString& operation)
{
    return UserFacingError::localProcessingFailed(operation).toJson();
}

QJsonObject stalledUnknown(const QString& operation)
{
    return UserFacingError::stalled(TransientReason::unknown, operation).toJson();
}

// The only error here that is assembled field by field. resetStuckMeetings chooses it for
// Recording-stage meetings whose audio path is /dev/null.
QJsonObject missingAudio()
{
    UserFacingError error;
    error.title = QStringLiteral("Recording file is missing");
    error.message = QStringLiteral("This meeting was recovered from disk without its original audio. It can't be re-processed.");
    error.telemetryCode = QStringLiteral("audio_missing");
    return error.toJson();
}

}  // namespace

// ---- models, language, summaries

QString AppState::migratedModelId(const QString& id)
{
    // Maps retired ids to their replacements, and several old ids can share one target. value(id,
    // id) returns any id not listed unchanged.
    static const QHash<QString, QString> renamed = {
        {QStringLiteral("soniox-stt-async-v4"), QStringLiteral("soniox-stt-async-v5")},
        {QStringLiteral("assemblyai-universal-3-pro"), QStringLiteral("assemblyai-stt-3-7")},
        {QStringLiteral("assemblyai-universal-3-5-pro"), QStringLiteral("assemblyai-stt-3-7")},
        {QStringLiteral("openai-gpt-4o-transcribe"), QStringLiteral("openai-gpt-transcribe")},
        {QStringLiteral("openai-gpt-4o-mini-transcribe"), QStringLiteral("openai-gpt-transcribe")},
        {QStringLiteral("openai-gpt-4o-transcribe-diarize"), QStringLiteral("openai-gpt-transcribe")},
        {QStringLiteral("openai-whisper-1"), QStringLiteral("openai-gpt-transcribe")},
        {QStringLiteral("elevenlabs-scribe-v2"), QStringLiteral("elevenlabs-scribe-v3")},
    };
    return renamed.value(id, id);
}

// Migrates the stored id and writes it back only if it was stored and has changed. When the
// migrated id is not in ModelCatalog, it falls back to kDefaultModelId and writes that. With
// nothing stored and the default found, nothing is written.
QString AppState::resolveSelectedModelId(DefaultsStore& defaults)
{
    const std::optional<QString> stored = defaults.string(QStringLiteral("selectedModelId"));
    const QString original = stored.value_or(kDefaultModelId);
    const QString migrated = migratedModelId(original);
    if (ModelCatalog::model(migrated)) {
        if (stored && migrated != *stored)
            defaults.setString(QStringLiteral("selectedModelId"), migrated);
        return migrated;
    }
    WendleLog::log(QStringLiteral("AppState.init: persisted selectedModelId '") + original +
                   QStringLiteral("' is not in ModelCatalog — resetting to whisper-small.en"));
    defaults.setString(QStringLiteral("selectedModelId"), kDefaultModelId);
    return kDefaultModelId;
}

// Drops downloadedModelPaths entries whose key is no longer a catalog model. If any value is not a
// string, the whole map is left untouched. The store is rewritten only when at least one key was
// dropped.
void AppState::scrubStaleDownloadedModelPaths(DefaultsStore& defaults)
{
    const std::optional<QVariantMap> paths = defaults.dictionary(QStringLiteral("downloadedModelPaths"));
    if (!paths)
        return;
    for (auto it = paths->cbegin(); it != paths->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return;
    }
    QVariantMap kept;
    QStringList dropped;
    for (auto it = paths->cbegin(); it != paths->cend(); ++it) {
        if (ModelCatalog::model(it.key()))
            kept.insert(it.key(), it.value());
        else
            dropped.append(it.key());
    }
    if (dropped.isEmpty())
        return;
    defaults.setDictionary(QStringLiteral("downloadedModelPaths"), kept);
    WendleLog::log(QStringLiteral("AppState.init: scrubbed ") + QString::number(dropped.size()) +
                   QStringLiteral(" stale downloadedModelPaths entries: ") + dropped.join(QStringLiteral(", ")));
}

// A dismissed card comes back after 15,552,000 seconds (180 days) since the last submission. With
// no submission recorded, it comes back after 7,776,000 seconds (90 days) since the last prompt.
// When it comes back, the stored flag is cleared. With neither date known, it stays dismissed.
bool AppState::resolveReviewCardDismissed(DefaultsStore& defaults, const std::optional<QDateTime>& lastSubmitDate,
                                          const std::optional<QDateTime>& lastPromptDate)
{
    if (!defaults.boolReading(QStringLiteral("reviewCardDismissed")))
        return false;
    qint64 limit = 0;
    QDateTime since;
    if (lastSubmitDate) {
        limit = 15'552'000;
        since = *lastSubmitDate;
    } else if (lastPromptDate) {
        limit = 7'776'000;
        since = *lastPromptDate;
    } else {
        return true;
    }
    // For example, a prompt 100 days ago with no submission gives 8,640,000 >= 7,776,000, so the
    // card shows again.
    if (since.secsTo(QDateTime::currentDateTimeUtc()) >= limit) {
        defaults.setBool(QStringLiteral("reviewCardDismissed"), false);
        return false;
    }
    return true;
}

QString AppState::resolveSelectedLanguage(DefaultsStore& defaults)
{
    // An unknown language code falls back to en for this run only; the stored value is not
    // rewritten.
    const QString stored = defaults.string(QStringLiteral("selectedLanguage")).value_or(QStringLiteral("en"));
    return LanguageCatalog::language(stored) ? stored : QStringLiteral("en");
}

// Keeps the stored model unless the provider parses and has a non-empty curated list that lacks
// it; in that case the first curated model wins. An unknown provider returns whatever is stored,
// or kFallbackSummaryModel. Nothing is written back.
QString AppState::resolveSummarizationModel(DefaultsStore& defaults, const QString& provider)
{
    const std::optional<LLMProvider> parsed = LLMProviders::fromRawValue(provider);
    const QStringList curated = parsed ? curatedSummarizationModels(*parsed) : QStringList();
    const QString fallback = curated.isEmpty() ? kFallbackSummaryModel : curated.first();
    QString model = defaults.string(QStringLiteral("summarizationModel")).value_or(fallback);
    if (parsed && !curated.isEmpty() && !curated.contains(model))
        model = curated.first();
    return model;
}

void AppState::scrubStaleSummarizationModelStashes(DefaultsStore& defaults)
{
    for (LLMProvider provider : LLMProviders::all()) {
        // Each provider's stash key is summarizationModel.<raw value>. A stash is removed only
        // when the provider's curated list is non-empty and lacks the stored model.
        const QString key = QStringLiteral("summarizationModel.") + LLMProviders::rawValue(provider);
        const std::optional<QString> stored = defaults.string(key);
        const QStringList curated = curatedSummarizationModels(provider);
        if (stored && !curated.isEmpty() && !curated.contains(*stored)) {
            defaults.remove(key);
            WendleLog::log(QStringLiteral("AppState.init: scrubbed stale ") + key + QStringLiteral(" = '") + *stored +
                           QStringLiteral("' (no longer in catalog)"));
        }
    }
}

// ---- shortcut configuration

bool AppState::persistHotkeyConfig(const HotkeyConfig& config, DefaultsStore& defaults)
{
    // Returns false only when the store write fails. An encode failure is logged and still returns
    // true, so the saveSetting wrapper reports no error for it.
    QString error;
    const std::optional<QByteArray> data = wendle::json::encode(config.toJson(), &error);
    if (!data) {
        WendleLog::log(QStringLiteral("ERROR: Failed to encode HotkeyConfig — changes not persisted: ") + error);
        return true;
    }
    if (!defaults.setData(QStringLiteral("hotkeyConfig"), *data))
        return false;
    // The legacy key is removed only after the new config was written, so a failed write leaves it
    // for the legacy fallback in resolveHotkeyConfig.
    defaults.remove(QStringLiteral("hotkeyModifier"));
    return true;
}

// The argument is ignored: the closure passes m_hotkeyConfig as it stands when the write runs.
void AppState::persistHotkeyConfig(const HotkeyConfig&)
{
    // The retry writes the configuration held by then.
    saveSetting(QStringLiteral("hotkeyConfig"),
                [this](DefaultsStore& store, const QString&) { return persistHotkeyConfig(m_hotkeyConfig, store); });
}

// Tries, in order: the stored JSON config if it decodes and passes validation, the legacy
// hotkeyModifier string, the option mapping for users who completed onboarding, and finally
// defaultConfig. A stored config that fails to decode or validate is removed before falling
// through.
HotkeyConfig AppState::resolveHotkeyConfig(DefaultsStore& defaults)
{
    const HotkeyLogSink log = [](const QString& line) { WendleLog::log(line); };
    if (const std::optional<QByteArray> data = defaults.data(QStringLiteral("hotkeyConfig"))) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        QString error;
        std::optional<HotkeyConfig> config;
        if (parseError.error != QJsonParseError::NoError)
            error = parseError.errorString();
        else if (!document.isObject())
            error = QStringLiteral("Expected to decode a dictionary but found something else");
        else
            config = HotkeyConfig::fromJson(document.object(), &error, log);
        if (!config) {
            WendleLog::log(QStringLiteral("ERROR: Failed to decode stored HotkeyConfig — clearing and falling back: ") + error);
            defaults.remove(QStringLiteral("hotkeyConfig"));
        } else if (!HotkeyConfig::validationError(*config)) {
            return *config;
        } else {
            WendleLog::log(QStringLiteral("Stored HotkeyConfig failed validation — clearing and falling back"));
            defaults.remove(QStringLiteral("hotkeyConfig"));
        }
    }
    if (const std::optional<QString> legacy = defaults.string(QStringLiteral("hotkeyModifier"))) {
        // Each fallback persists what it chose, which also removes the legacy key. The persist
        // result is ignored, so after a failed write the next start takes this same path.
        if (const std::optional<HotkeyConfig> config = HotkeyConfig::fromLegacy(*legacy, log)) {
            persistHotkeyConfig(*config, defaults);
            return *config;
        }
    }
    if (defaults.boolReading(QStringLiteral("hasCompletedOnboarding"))) {
        if (const std::optional<HotkeyConfig> config = HotkeyConfig::fromLegacy(QStringLiteral("option"), log)) {
            WendleLog::log(QStringLiteral("No hotkey keys but onboarding complete — restoring v0.7 default-Option mapping"));
            persistHotkeyConfig(*config, defaults);
            return *config;
        }
    }
    const HotkeyConfig config = HotkeyConfig::defaultConfig();
    persistHotkeyConfig(config, defaults);
    return config;
}

// ---- records left active by an earlier run

bool AppState::resetStuckFileTranscriptions(QList<FileTranscriptionEntry>& entries)
{
    // Downloading or Processing go back to Queued, Diarizing is treated as finished, and Analyzing
    // becomes Failed with an interruption message. Other states are untouched. Returns whether any
    // entry changed.
    bool changed = false;
    for (FileTranscriptionEntry& e : entries) {
        using S = FileTranscriptionStatus;
        if (e.status.is<S::Downloading>() || e.status.is<S::Processing>()) {
            e.status = S{S::Queued{}};
        } else if (e.status.is<S::Diarizing>()) {
            e.status = S{S::Completed{}};
        } else if (e.status.is<S::Analyzing>()) {
            e.status = S{S::Failed{QStringLiteral("Interrupted — app quit unexpectedly")}};
        } else {
            continue;
        }
        changed = true;
    }
    return changed;
}

// Settles meetings left Processing or Recording. Processing in the Diarizing step completes,
// keeping a diarization error, when a summary, summary file or transcript file exists; otherwise
// it fails. Other Processing steps and Recording meetings fail according to their stage. Returns
// whether anything changed.
bool AppState::resetStuckMeetings(QList<MeetingEntry>& meetings)
{
    bool changed = false;
    for (MeetingEntry& m : meetings) {
        // fail copies the error's message text into the Failed status and keeps the whole error
        // object in failureUserError.
        const auto fail = [&](const QJsonObject& error) {
            m.status = MeetingStatus{MeetingStatus::Failed{error.value(QLatin1String("message")).toString()}};
            m.failureUserError = error;
            changed = true;
        };
        if (const auto* processing = std::get_if<MeetingStatus::Processing>(&m.status.value)) {
            if (std::holds_alternative<ProcessingStep::Diarizing>(processing->step.value)) {
                const QJsonObject error = localProcessingFailed(QStringLiteral("diarization"));
                if (m.summary || m.summaryFilePath || m.transcriptFilePath) {
                    m.status = MeetingStatus{MeetingStatus::Completed{}};
                    m.diarizationUserError = error;
                    changed = true;
                } else {
                    fail(error);
                }
                continue;
            }
        } else if (!m.status.isRecording()) {
            continue;
        } else if (m.duration <= 0) {
            // Cut off by a crash before the stop measured it.
            if (const std::optional<double> seconds = wavDurationSeconds(m.audioFilePath.toLocalFile())) {
                m.duration = *seconds;
                changed = true;
            }
        }
        // Reached by Recording meetings and by Processing meetings outside the Diarizing step.
        // Each stage maps to the error of the cut-off operation; for example, a Processing meeting
        // at stage Summarizing fails with a stalled summary error.
        switch (m.stage) {
        case MeetingStage::Recording:
            // A /dev/null audio path, as set by recoverMeetingsFromDisk, reports missing audio
            // instead of a stalled transcription.
            fail(m.audioFilePath.path() == QLatin1String("/dev/null") ? missingAudio()
                                                                        : stalledUnknown(QStringLiteral("transcription")));
            break;
        case MeetingStage::Transcribing:
        case MeetingStage::Transcribed:
            fail(stalledUnknown(QStringLiteral("transcription")));
            break;
        case MeetingStage::Diarizing:
        case MeetingStage::Diarized:
            fail(localProcessingFailed(QStringLiteral("diarization")));
            break;
        case MeetingStage::Summarizing:
        case MeetingStage::Completed:
            fail(stalledUnknown(QStringLiteral("summary")));
            break;
        }
    }
    return changed;
}

// ---- drive sync state

GoogleDriveSyncConfig AppState::loadGoogleDriveSyncConfig(DefaultsStore& defaults)
{
    // No stored data means sync is disabled. A parse error, a decode failure, or a document that
    // is not a JSON object is logged and also gives disabled.
    const std::optional<QByteArray> data = defaults.data(QStringLiteral("googleDriveSync"));
    if (!data)
        return GoogleDriveSyncConfig::disabled();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    const wendle::Decoded<GoogleDriveSyncConfig> config =
        parseError.error == QJsonParseError::NoError
            ? GoogleDriveSyncConfig::fromJson(document.object())
            : wendle::Decoded<GoogleDriveSyncConfig>::failure(parseError.errorString());
    // document.object() on a non-object yields an empty object, which fromJson may accept, so
    // isObject is checked after decoding.
    if (config && document.isObject())
        return config.value();
    WendleLog::log(QStringLiteral("[AppState] Failed to decode Google Drive sync config: ") +
                   (config ? QStringLiteral("not a JSON object") : config.error()));
    return GoogleDriveSyncConfig::disabled();
}

GoogleDriveSyncManifestStorage AppState::loadGoogleDriveSyncManifest(DefaultsStore& defaults)
{
    // The combined manifest key wins. When it is present but undecodable, an empty manifest is
    // returned and the older per-list keys are not read.
    if (const std::optional<QByteArray> data = defaults.data(QStringLiteral("googleDriveSyncManifest"))) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        const wendle::Decoded<GoogleDriveSyncManifestStorage> manifest =
            parseError.error == QJsonParseError::NoError
                ? GoogleDriveSyncManifestStorage::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue())
                : wendle::Decoded<GoogleDriveSyncManifestStorage>::failure(parseError.errorString());
        if (manifest)
            return manifest.value();
        WendleLog::log(QStringLiteral("[AppState] Failed to decode Google Drive sync manifest: ") + manifest.error());
        return {};
    }
    // Without the combined key, files and folders are read from their older separate keys and, if
    // either list is non-empty, written as one manifest.
    GoogleDriveSyncManifestStorage older;
    older.files = loadArrayFromDefaults<GoogleDriveSyncedFile>(defaults, QStringLiteral("googleDriveSyncedFiles"),
                                                               QStringLiteral("Google Drive synced file"));
    older.folders = loadArrayFromDefaults<GoogleDriveSyncedFolder>(defaults, QStringLiteral("googleDriveSyncedFolders"),
                                                                   QStringLiteral("Google Drive synced folder"));
    if (!older.files.isEmpty() || !older.folders.isEmpty()) {
        WendleLog::log(QStringLiteral("[AppState] Migrating Google Drive manifest: ") + QString::number(older.files.size()) +
                       QStringLiteral(" files, ") + QString::number(older.folders.size()) + QStringLiteral(" folders"));
        if (const std::optional<QByteArray> data = wendle::json::encode(older.toJson())) {
            // The older keys are removed only after the combined manifest was written, so a failed
            // encode or write repeats the migration next start. The loaded lists are returned
            // either way.
            if (defaults.setData(QStringLiteral("googleDriveSyncManifest"), *data)) {
                defaults.remove(QStringLiteral("googleDriveSyncedFiles"));
                defaults.remove(QStringLiteral("googleDriveSyncedFolders"));
            }
        }
    }
    return older;
}
