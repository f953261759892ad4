/*
 * Holds the app's settings and records, read from a DefaultsStore when constructed and written
 * back as each value is assigned. Loading reads settings first, then records: unreadable stored
 * values are copied to backup keys, transcriptions and meetings are recovered from disk once,
 * stuck entries are reset and the word and duration totals are recomputed. The on…Assigned
 * handlers save the matching key; meetings and file transcriptions save through single-shot
 * timers, flushed on quit and in the destructor. It also counts words with ICU, decides when to
 * ask for a review, and resolves the summary and meeting folders.
 */
#include "app/AppState.h"
#include "app/ProviderKeyPresence.h"

#include "base/Paths.h"
#include "app/RecordListLoader.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Review requests wait for a real history and stay quiet for a while after
// a review or a dismissal.
constexpr qsizetype kReviewMinimumEntries = 10;
constexpr qint64 kQuietAfterSubmit = 15'552'000;  // 180 days
constexpr qint64 kQuietAfterPrompt = 7'776'000;   // 90 days

const QString kDefaultOllamaHost = QStringLiteral("http://localhost:11434");

// Reads the stored string and converts it with fromRaw; a missing key and a name fromRaw rejects
// both give the fallback, so an unknown stored name never fails the load.
template <class Enum>
Enum enumSetting(const DefaultsStore& store, const char* key, std::optional<Enum> (*fromRaw)(const QString&), Enum fallback)
{
    const std::optional<QString> raw = store.string(QLatin1String(key));
    if (!raw)
        return fallback;
    return fromRaw(*raw).value_or(fallback);
}

bool boolSetting(const DefaultsStore& store, const char* key, bool fallback)
{
    return store.storedBool(QLatin1String(key)).value_or(fallback);
}

std::optional<QDateTime> dateSetting(const DefaultsStore& store, const char* key)
{
    // A date is stored as seconds since the epoch, possibly fractional; a missing or non-finite
    // number means no date. It is rounded to whole milliseconds: 1.2345 seconds is 1234.5 ms,
    // which llround makes 1235.
    const std::optional<double> seconds = store.number(QLatin1String(key));
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*seconds * 1000.0)), Qt::UTC);
}

// False only for a stored data value that holds no readable record.
template <class T>
bool storedValueDecodes(const DefaultsStore& store, const QString& key)
{
    // A missing key counts as decodable, since there is nothing to back up; a document that is not
    // an object and a record whose fromJson fails both count as unreadable.
    const std::optional<QByteArray> data = store.data(key);
    if (!data)
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    return document.isObject() && T::fromJson(document.object()).ok();
}

}  // namespace

AppState::AppState() : AppState(Options{}) {}

// Without a store in the options the shared standard store is used, and an empty dictionary path
// or documents folder falls back to its default.
AppState::AppState(Options options, QObject* parent)
    : QObject(parent),
      m_store(options.store ? options.store : &DefaultsStore::standard()),
      m_unsaved(new UnsavedChanges(options.timing.saveRetry, this)),
      m_personalDictionaryPath(options.personalDictionaryPath.isEmpty() ? PersonalDictionary::defaultPath()
                                                                        : options.personalDictionaryPath),
      m_documentsDirectory(options.documentsDirectory.isEmpty() ? Paths::documentsDirectory() : options.documentsDirectory),
      m_services(std::move(options.services)),
      m_timing(options.timing),
      m_meetingSaveTimer(new QTimer(this)),
      m_fileTranscriptionSaveTimer(new QTimer(this))
{
    // Both save timers are single-shot: each scheduling leads to at most one save when it fires.
    m_meetingSaveTimer->setSingleShot(true);
    m_fileTranscriptionSaveTimer->setSingleShot(true);
    connect(m_meetingSaveTimer, &QTimer::timeout, this, &AppState::saveMeetings);
    connect(m_fileTranscriptionSaveTimer, &QTimer::timeout, this, &AppState::saveFileTranscriptionsNow);
    // Changes of the last moments before quitting are written, not dropped.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppState::flushPendingSaves);
    // A change in which cloud provider keys are present is applied to this state at once.
    connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, this, &AppState::applyKnownCloudProviderKeys);
    // load runs last, after the timers and connections are set up, since loading itself saves
    // meetings and file transcriptions.
    load();
}

AppState::~AppState()
{
    // Writes any save still waiting on a timer, so changes made just before destruction are kept.
    flushPendingSaves();
}

void AppState::load()
{
    // m_loading is true only while loading. Settings come first because loadRecords calls
    // summaryDirectory, which reads the bookmark loaded with the settings.
    m_loading = true;
    loadSettings();
    loadRecords();
    m_loading = false;
}

void AppState::loadSettings()
{
    DefaultsStore& store = *m_store;
    m_selectedModelId = resolveSelectedModelId(store);
    scrubStaleDownloadedModelPaths(store);
    m_waveformStyle = enumSetting(store, "waveformStyle", &waveformStyleFromRaw, WaveformStyle::classic);
    // Unlike the enum settings above, a missing dictation mode reaches dictationModeFromRaw as an
    // empty string, which then decides the mode itself.
    m_dictationMode = dictationModeFromRaw(store.string(QStringLiteral("dictationMode")).value_or(QString()));
    m_colorTheme = enumSetting(store, "colorTheme", &colorThemeFromRaw, defaultColorTheme);
    m_appIconStyle = enumSetting(store, "appIconStyle", &appIconStyleFromRaw, defaultAppIconStyle);
    m_appearanceMode = enumSetting(store, "appearanceMode", &appearanceModeFromRaw, defaultAppearanceMode);
    m_hotkeyConfig = resolveHotkeyConfig(store);
    m_isGrammarCorrectionEnabled = boolSetting(store, "isGrammarCorrectionEnabled", true);
    m_isTextNormalizationEnabled = boolSetting(store, "isTextNormalizationEnabled", true);
    m_retainDictationAudio = boolSetting(store, "retainDictationAudio", true);
    m_isAutoFormatEnabled = boolSetting(store, "isAutoFormatEnabled", false);
    m_selectedFormattingProviderId = store.string(QStringLiteral("selectedFormattingProviderId")).value_or(QString());
    m_isMeetingDetectionEnabled = boolSetting(store, "isMeetingDetectionEnabled", false);
    m_isTelemetryEnabled = boolSetting(store, "isTelemetryEnabled", true);
    m_hasCompletedOnboarding = store.boolReading(QStringLiteral("hasCompletedOnboarding"));
    m_lastSeenWhatsNewVersion = store.string(QStringLiteral("lastSeenWhatsNewVersion"));
    m_lastReviewPromptDate = dateSetting(store, "lastReviewPromptDate");
    m_lastReviewSubmittedDate = dateSetting(store, "lastReviewSubmittedDate");
    // The dismissal is resolved from the two review dates read just above, so they must be loaded
    // first.
    m_reviewCardDismissed = resolveReviewCardDismissed(store, m_lastReviewSubmittedDate, m_lastReviewPromptDate);
    m_selectedLanguage = resolveSelectedLanguage(store);
    // The provider falls back to a built-in name when absent, and the model is then resolved for
    // whichever provider was set, so the provider must be set before the model.
    setSummarizationProvider(store.string(QStringLiteral("summarizationProvider")).value_or(QStringLiteral("openai")));
    setSummarizationModel(resolveSummarizationModel(store, m_summarizationProvider));
    scrubStaleSummarizationModelStashes(store);
    setOllamaHost(store.string(QStringLiteral("ollamaHost")).value_or(kDefaultOllamaHost));
    setSummaryDirectoryBookmark(store.data(QStringLiteral("summaryDirectoryBookmark")));
}

void AppState::backUpUnreadable(const QString& key)
{
    // Nothing is copied when the key is absent.
    if (!m_store->contains(key))
        return;
    // Picks the first free backup name: key.unreadable, then key.unreadable-2, -3 and on, so an
    // earlier backup is never overwritten. With meetings.unreadable already present, the copy goes
    // to meetings.unreadable-2.
    QString backupKey = key + QStringLiteral(".unreadable");
    for (int n = 2; m_store->contains(backupKey); ++n)
        backupKey = key + QStringLiteral(".unreadable-") + QString::number(n);
    bool copied = false;
    // The value is copied through the setter for its stored kind, so the backup keeps its type,
    // except that integers are copied as doubles.
    switch (*m_store->kind(key)) {
    case DefaultsStore::Kind::Data: copied = m_store->setData(backupKey, *m_store->data(key)); break;
    case DefaultsStore::Kind::String: copied = m_store->setString(backupKey, *m_store->string(key)); break;
    case DefaultsStore::Kind::Array: copied = m_store->setArray(backupKey, *m_store->array(key)); break;
    case DefaultsStore::Kind::Dictionary: copied = m_store->setDictionary(backupKey, *m_store->dictionary(key)); break;
    case DefaultsStore::Kind::Boolean: copied = m_store->setBool(backupKey, m_store->boolReading(key)); break;
    case DefaultsStore::Kind::Integer:
    case DefaultsStore::Kind::Double: copied = m_store->setDouble(backupKey, *m_store->number(key)); break;
    }
    // Only a successful copy is logged; the original key is left as it is.
    if (copied)
        WendleLog::log(QStringLiteral("[AppState] Kept the unreadable value of \"") + key + QStringLiteral("\" as \"") +
                       backupKey + QStringLiteral("\""));
}

void AppState::loadRecords()
{
    DefaultsStore& store = *m_store;

    // A personal dictionary file that could not be read is set aside by loadStoredDictionary, and
    // the place it was kept is logged.
    StoredDictionary dictionary = loadStoredDictionary(m_personalDictionaryPath);
    if (dictionary.setAsidePath)
        WendleLog::log(QStringLiteral("[AppState] Unreadable personal dictionary kept as ") + *dictionary.setAsidePath);
    setPersonalDictionary(dictionary.dictionary);

    // When a stored list cannot be read, its raw value is backed up before the loaded list is
    // assigned, since that assignment's handler saves over the original key.
    bool unreadable = false;
    QList<TranscriptionEntry> history = loadArrayFromDefaults<TranscriptionEntry>(
        store, QStringLiteral("transcriptionHistory"), QStringLiteral("transcription history"), &unreadable);
    if (unreadable)
        backUpUnreadable(QStringLiteral("transcriptionHistory"));
    setTranscriptionHistory(std::move(history));

    QList<FileTranscriptionEntry> files = loadArrayFromDefaults<FileTranscriptionEntry>(
        store, QStringLiteral("fileTranscriptions"), QStringLiteral("file transcription"), &unreadable);
    if (unreadable)
        backUpUnreadable(QStringLiteral("fileTranscriptions"));
    setFileTranscriptions(std::move(files));

    // Disk recovery runs only when no file transcriptions were loaded and it was never tried; the
    // flag is set whether or not anything was found, so it is tried at most once per store.
    if (m_fileTranscriptions.isEmpty() && !store.boolReading(QStringLiteral("transcriptionDiskRecoveryAttempted"))) {
        QList<FileTranscriptionEntry> recovered = recoverTranscriptionsFromDisk(summaryDirectory());
        if (!recovered.isEmpty()) {
            const qsizetype count = recovered.size();
            setFileTranscriptions(std::move(recovered));
            // Saved at once rather than on the timer, so the recovered list is stored before the
            // flag that stops another attempt.
            saveFileTranscriptionsNow();
            WendleLog::log(QStringLiteral("[AppState] Recovered ") + QString::number(count) +
                           QStringLiteral(" transcriptions from disk"));
        }
        store.setBool(QStringLiteral("transcriptionDiskRecoveryAttempted"), true);
    }

    bool filesReset = false;
    // Entries resetStuckFileTranscriptions finds stuck are reset, and the list is saved right away
    // only when one changed.
    modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { filesReset = resetStuckFileTranscriptions(list); });
    if (filesReset)
        saveFileTranscriptionsNow();
    migrateFileTranscriptionsToFolders();

    QList<MeetingEntry> meetings =
        loadArrayFromDefaults<MeetingEntry>(store, QStringLiteral("meetings"), QStringLiteral("meeting"), &unreadable);
    if (unreadable)
        backUpUnreadable(QStringLiteral("meetings"));
    setMeetings(std::move(meetings));

    // Both drive values are replaced when unreadable: keep the originals.
    if (!storedValueDecodes<GoogleDriveSyncConfig>(store, QStringLiteral("googleDriveSync")))
        backUpUnreadable(QStringLiteral("googleDriveSync"));
    setGoogleDriveSync(loadGoogleDriveSyncConfig(store));
    if (!storedValueDecodes<GoogleDriveSyncManifestStorage>(store, QStringLiteral("googleDriveSyncManifest")))
        backUpUnreadable(QStringLiteral("googleDriveSyncManifest"));

    const GoogleDriveSyncManifestStorage manifest = loadGoogleDriveSyncManifest(store);
    // The flag keeps the synced files and folders handlers from saving the manifest while it is
    // half assigned; nothing is saved here, as the values just came from the store.
    m_googleDriveManifestTransactionInProgress = true;
    setGoogleDriveSyncedFiles(manifest.files);
    setGoogleDriveSyncedFolders(manifest.folders);
    m_googleDriveSyncManifestRoot = manifest.rootDirectory;
    m_googleDriveManifestTransactionInProgress = false;

    loadNotesFromDisk();

    // The same one-time recovery, now for meetings, which are loaded above before this check.
    if (m_meetings.isEmpty() && !store.boolReading(QStringLiteral("meetingDiskRecoveryAttempted"))) {
        QList<MeetingEntry> recovered = recoverMeetingsFromDisk(summaryDirectory());
        if (!recovered.isEmpty()) {
            const qsizetype count = recovered.size();
            setMeetings(std::move(recovered));
            saveMeetings();
            WendleLog::log(QStringLiteral("[AppState] Recovered ") + QString::number(count) +
                           QStringLiteral(" meetings from disk"));
        }
        store.setBool(QStringLiteral("meetingDiskRecoveryAttempted"), true);
    }

    bool meetingsReset = false;
    modifyMeetings([&](QList<MeetingEntry>& list) { meetingsReset = resetStuckMeetings(list); });
    if (meetingsReset)
        saveMeetings();

    // Each service is optional and skipped when not set; the summary migrations run after them.
    if (m_services.migrateMeetingFlatFiles)
        m_services.migrateMeetingFlatFiles();
    if (m_services.reconcileMeetingPaths)
        m_services.reconcileMeetingPaths(*this);
    migrateSummariesToMarkdown();
    migrateMeetingSummariesToFolders();

    // The stored telemetry choice is applied once at load; later changes apply through
    // onIsTelemetryEnabledAssigned.
    applyTelemetryChoice();

    // The totals are recomputed from the history on each load rather than stored; failed entries
    // add neither words nor seconds.
    qint64 words = 0;
    double seconds = 0;
    for (const TranscriptionEntry& entry : std::as_const(m_transcriptionHistory)) {
        if (entry.isFailed())
            continue;
        words += wordCount(entry.text);
        seconds += entry.durationSeconds;
    }
    setTotalWords(words);
    setTotalDurationSeconds(seconds);
}

// ---- change handling

namespace {

bool saveOptionalString(DefaultsStore& store, const QString& key, const std::optional<QString>& value)
{
    // An empty optional removes the key, so a later read finds no value rather than an empty
    // string.
    return value ? store.setString(key, *value) : store.remove(key);
}

bool saveDate(DefaultsStore& store, const QString& key, const std::optional<QDateTime>& value)
{
    // Stored as fractional seconds since the epoch, the inverse of dateSetting: 1500 ms is stored
    // as 1.5.
    return value ? store.setDouble(key, static_cast<double>(value->toMSecsSinceEpoch()) / 1000.0) : store.remove(key);
}

}  // namespace

void AppState::requestAutomaticModelSwitch()
{
    // Queued, so the switch runs from the event loop after the current change has finished; two
    // requests in one pass queue two calls.
    QMetaObject::invokeMethod(this, &AppState::autoSwitchModelForLanguage, Qt::QueuedConnection);
}

void AppState::onDictationStateAssigned(const DictationState& previous)
{
    // Only a move into Idle from another state asks for a switch, so a model change waits until
    // dictation has ended.
    if (m_dictationState == DictationState::Idle && previous != DictationState::Idle)
        requestAutomaticModelSwitch();
}

void AppState::onLoadedModelIdAssigned(const std::optional<QString>&)
{
    // Cached prompt tokens belong to the model loaded before, so any change of the loaded model
    // clears them.
    if (m_cachedPromptTokens)
        setCachedPromptTokens(std::nullopt);
}

void AppState::onPersonalDictionaryAssigned(const PersonalDictionary&)
{
    saveDictionary();
}

void AppState::onTranscriptionHistoryAssigned(const QList<TranscriptionEntry>&)
{
    saveTranscriptionHistory();
}

void AppState::onFileTranscriptionsAssigned(const QList<FileTranscriptionEntry>&)
{
    scheduleFileTranscriptionSave();
}

void AppState::onMeetingsAssigned(const QList<MeetingEntry>&)
{
    scheduleMeetingSave();
}

void AppState::onGoogleDriveSyncAssigned(const GoogleDriveSyncConfig&)
{
    saveGoogleDriveSyncConfig();
}

void AppState::onGoogleDriveSyncedFilesAssigned(const QList<GoogleDriveSyncedFile>&)
{
    // While a manifest replacement is in progress each list's handler skips its save, and the
    // caller saves once after both lists are set.
    if (!m_googleDriveManifestTransactionInProgress)
        saveGoogleDriveSyncManifest();
}

void AppState::onGoogleDriveSyncedFoldersAssigned(const QList<GoogleDriveSyncedFolder>&)
{
    if (!m_googleDriveManifestTransactionInProgress)
        saveGoogleDriveSyncManifest();
}

void AppState::onSelectedModelIdAssigned(const QString&)
{
    saveSetting(QStringLiteral("selectedModelId"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_selectedModelId); });
}

void AppState::onWaveformStyleAssigned(const WaveformStyle&)
{
    saveSetting(QStringLiteral("waveformStyle"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, rawValue(m_waveformStyle)); });
}

void AppState::onDictationModeAssigned(const DictationMode&)
{
    saveSetting(QStringLiteral("dictationMode"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, rawValue(m_dictationMode)); });
}

void AppState::onColorThemeAssigned(const ColorTheme&)
{
    saveSetting(QStringLiteral("colorTheme"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, rawValue(m_colorTheme)); });
    // Queued, so the icon is redrawn from the event loop rather than inside the setter.
    QMetaObject::invokeMethod(this, &AppState::refreshAppIcon, Qt::QueuedConnection);
}

void AppState::onAppIconStyleAssigned(const AppIconStyle&)
{
    saveSetting(QStringLiteral("appIconStyle"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, rawValue(m_appIconStyle)); });
    QMetaObject::invokeMethod(this, &AppState::refreshAppIcon, Qt::QueuedConnection);
}

void AppState::onAppearanceModeAssigned(const AppearanceMode&)
{
    saveSetting(QStringLiteral("appearanceMode"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, rawValue(m_appearanceMode)); });
}

void AppState::onHotkeyConfigAssigned(const HotkeyConfig& previous)
{
    // The setter's change signal is the "hotkeyConfigChanged" notice the
    // dictation controller listens to; it fires for a different value only.
    if (!(previous == m_hotkeyConfig))
        persistHotkeyConfig(m_hotkeyConfig);
}

void AppState::onIsGrammarCorrectionEnabledAssigned(const bool&)
{
    saveSetting(QStringLiteral("isGrammarCorrectionEnabled"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_isGrammarCorrectionEnabled); });
}

void AppState::onIsTextNormalizationEnabledAssigned(const bool&)
{
    saveSetting(QStringLiteral("isTextNormalizationEnabled"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_isTextNormalizationEnabled); });
}

void AppState::onRetainDictationAudioAssigned(const bool& previous)
{
    saveSetting(QStringLiteral("retainDictationAudio"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_retainDictationAudio); });
    // Clips are purged only when retention turns from on to off and a purge service exists.
    if (!previous || m_retainDictationAudio || !m_services.purgeDictationClips)
        return;
    // The purge runs on a pool thread; the notice is posted back to the application object's
    // thread, and the guarded pointer drops it if this state was destroyed in the meantime.
    QPointer<AppState> self(this);
    // The service is copied into the task so the worker never reads m_services from another
    // thread.
    const std::function<void()> purge = m_services.purgeDictationClips;
    QThreadPool::globalInstance()->start([self, purge] {
        purge();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self)
                    return;
                self->dictationClipsRemoved();
            },
            Qt::QueuedConnection);
    });
}

void AppState::onIsAutoFormatEnabledAssigned(const bool& previous)
{
    saveSetting(QStringLiteral("isAutoFormatEnabled"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_isAutoFormatEnabled); });
    // The formatter is prewarmed only on a change from off to on, queued out of the setter.
    if (!previous && m_isAutoFormatEnabled && m_services.prewarmFormatter)
        QMetaObject::invokeMethod(this, [this] { m_services.prewarmFormatter(); }, Qt::QueuedConnection);
}

void AppState::onSelectedFormattingProviderIdAssigned(const QString&)
{
    saveSetting(QStringLiteral("selectedFormattingProviderId"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_selectedFormattingProviderId); });
}

void AppState::onIsMeetingDetectionEnabledAssigned(const bool&)
{
    saveSetting(QStringLiteral("isMeetingDetectionEnabled"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_isMeetingDetectionEnabled); });
}

void AppState::onIsTelemetryEnabledAssigned(const bool&)
{
    saveSetting(QStringLiteral("isTelemetryEnabled"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_isTelemetryEnabled); });
    applyTelemetryChoice();
}

void AppState::applyTelemetryChoice()
{
    if (m_services.applyTelemetryChoice)
        m_services.applyTelemetryChoice(m_isTelemetryEnabled);
}

void AppState::onHasCompletedOnboardingAssigned(const bool&)
{
    saveSetting(QStringLiteral("hasCompletedOnboarding"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_hasCompletedOnboarding); });
}

void AppState::onLastSeenWhatsNewVersionAssigned(const std::optional<QString>&)
{
    saveSetting(QStringLiteral("lastSeenWhatsNewVersion"),
                [this](DefaultsStore& store, const QString& key) { return saveOptionalString(store, key, m_lastSeenWhatsNewVersion); });
}

void AppState::onLastReviewPromptDateAssigned(const std::optional<QDateTime>&)
{
    saveSetting(QStringLiteral("lastReviewPromptDate"),
                [this](DefaultsStore& store, const QString& key) { return saveDate(store, key, m_lastReviewPromptDate); });
}

void AppState::onLastReviewSubmittedDateAssigned(const std::optional<QDateTime>&)
{
    saveSetting(QStringLiteral("lastReviewSubmittedDate"),
                [this](DefaultsStore& store, const QString& key) { return saveDate(store, key, m_lastReviewSubmittedDate); });
}

void AppState::onReviewCardDismissedAssigned(const bool&)
{
    saveSetting(QStringLiteral("reviewCardDismissed"),
                [this](DefaultsStore& store, const QString& key) { return store.setBool(key, m_reviewCardDismissed); });
}

void AppState::onSelectedLanguageAssigned(const QString&)
{
    saveSetting(QStringLiteral("selectedLanguage"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_selectedLanguage); });
    requestAutomaticModelSwitch();
}

void AppState::onSummarizationProviderAssigned(const QString&)
{
    saveSetting(QStringLiteral("summarizationProvider"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_summarizationProvider); });
}

void AppState::onSummarizationModelAssigned(const QString&)
{
    saveSetting(QStringLiteral("summarizationModel"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_summarizationModel); });
}

void AppState::onOllamaHostAssigned(const QString&)
{
    saveSetting(QStringLiteral("ollamaHost"),
                [this](DefaultsStore& store, const QString& key) { return store.setString(key, m_ollamaHost); });
}

void AppState::onSummaryDirectoryBookmarkAssigned(const std::optional<QByteArray>&)
{
    saveSetting(QStringLiteral("summaryDirectoryBookmark"), [this](DefaultsStore& store, const QString& key) {
        return m_summaryDirectoryBookmark ? store.setData(key, *m_summaryDirectoryBookmark) : store.remove(key);
    });
    // A new bookmark drops the cached folder path, so summaryDirectory resolves it again on its
    // next call.
    m_resolvedBookmarkPath.reset();
}

// ---- statistics and review prompt

int AppState::averageWPM() const
{
    // With no recorded time the result is 0; !(minutes > 0) also catches NaN. For example 600
    // words over 300 seconds is 5 minutes, 120 words per minute; a result beyond int's range is
    // clamped to its maximum.
    const double minutes = m_totalDurationSeconds / 60.0;
    if (!(minutes > 0))
        return 0;
    const double wpm = std::round(static_cast<double>(m_totalWords) / minutes);
    if (!std::isfinite(wpm) || wpm > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(wpm);
}

qint64 AppState::wordCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // ICU's word iterator knows the words of scripts written without spaces
    // (Chinese, Japanese, Thai) from its dictionaries, where Qt's boundary
    // finder would count every ideograph. One iterator per thread: making one
    // costs far more than a count.
    thread_local std::unique_ptr<icu::BreakIterator> words = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!words)
        return 0;
    // A read-only alias of the QString's UTF-16 buffer, not a copy, so it is valid only while text
    // is.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    words->setText(unicode);
    qint64 count = 0;
    // Spaces and punctuation between words are segments of their own, with
    // no word status.
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        // For "hello, world" the segments are hello, the comma, the space and world; only the two
        // words carry a word status, so the count is 2.
        if (words->getRuleStatus() != UBRK_WORD_NONE)
            ++count;
    }
    // The iterator must not keep pointing into this call's text.
    static const icu::UnicodeString nothing;
    words->setText(nothing);
    return count;
}

namespace {

bool cooldownElapsed(const std::optional<QDateTime>& submitted, const std::optional<QDateTime>& prompted)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // secsTo is negative for a date in the future, which also counts as inside the quiet period.
    if (submitted && submitted->secsTo(now) < kQuietAfterSubmit)
        return false;
    if (prompted && prompted->secsTo(now) < kQuietAfterPrompt)
        return false;
    return true;
}

// A failed dictation is no dictation to be pleased with.
qsizetype transcribedCount(const QList<TranscriptionEntry>& history)
{
    return std::count_if(history.cbegin(), history.cend(), [](const TranscriptionEntry& e) { return !e.isFailed(); });
}

}  // namespace

void AppState::addTranscription(const TranscriptionEntry& entry)
{
    // A failed dictation dictated nothing: it counts once it is transcribed.
    if (!entry.isFailed()) {
        // The totals grow only for a successful entry; a failed one adds to them later through
        // completeFailedTranscription.
        setTotalWords(m_totalWords + wordCount(entry.text));
        setTotalDurationSeconds(m_totalDurationSeconds + entry.durationSeconds);
        retireNotice(NoticeSubject::dictation);
    }
    modifyTranscriptionHistory([&](QList<TranscriptionEntry>& history) { history.append(entry); });
    // The prompt is raised only after the entry is in the history, since shouldAskForReview counts
    // it; the tenth successful entry is the first that can raise it.
    if (!entry.isFailed() && !m_showReviewPrompt && shouldAskForReview())
        setShowReviewPrompt(true);
}

bool AppState::completeFailedTranscription(const TranscriptionEntry& transcribed)
{
    const auto at = std::find_if(m_transcriptionHistory.cbegin(), m_transcriptionHistory.cend(),
                                 [&transcribed](const TranscriptionEntry& e) { return e.id == transcribed.id; });
    // Refused when the id is unknown, the stored entry is not failed, or the new one still is, so
    // a completion never adds to the totals twice.
    if (at == m_transcriptionHistory.cend() || !at->isFailed() || transcribed.isFailed())
        return false;
    setTotalWords(m_totalWords + wordCount(transcribed.text));
    setTotalDurationSeconds(m_totalDurationSeconds + transcribed.durationSeconds);
    retireNotice(NoticeSubject::dictation);
    modifyTranscriptionHistory([&transcribed](QList<TranscriptionEntry>& history) {
        for (TranscriptionEntry& entry : history) {
            if (entry.id == transcribed.id)
                entry = transcribed;
        }
    });
    return true;
}

bool AppState::shouldShowReviewCard() const
{
    return !m_reviewCardDismissed && shouldAskForReview();
}

bool AppState::shouldAskForReview() const
{
    // A build with nowhere to send a rating does not ask for one.
    if (m_services.canSendRatings && !m_services.canSendRatings())
        return false;
    // Never while the what's-new notice is showing.
    return !m_showWhatsNew && transcribedCount(m_transcriptionHistory) >= kReviewMinimumEntries &&
           cooldownElapsed(m_lastReviewSubmittedDate, m_lastReviewPromptDate);
}

// ---- export root and icon

QString AppState::summaryDirectory()
{
    // The resolved path is cached until the bookmark is assigned again.
    if (m_resolvedBookmarkPath)
        return *m_resolvedBookmarkPath;
    if (m_summaryDirectoryBookmark) {
        // On this platform the stored bookmark is the chosen folder's path.
        const QString path = QString::fromUtf8(*m_summaryDirectoryBookmark);
        if (QDir::isAbsolutePath(path) && QFileInfo(path).isDir()) {
            m_resolvedBookmarkPath = QDir::cleanPath(path);
            return *m_resolvedBookmarkPath;
        }
        // A bookmark that is no longer an existing absolute folder is cleared, which removes its
        // stored key, and the default folder is used.
        setSummaryDirectoryBookmark(std::nullopt);
    }
    const QString fallback = defaultSummaryDirectory();
    // The default folder is created on each call that falls back to it.
    QDir().mkpath(fallback);
    return fallback;
}

QString AppState::defaultSummaryDirectory() const { return QDir(m_documentsDirectory).filePath(QStringLiteral("Wendle")); }

void AppState::refreshAppIcon()
{
    if (m_services.drawAppIcon)
        m_services.drawAppIcon(m_colorTheme, m_appIconStyle);
    // The revision wraps to 0 instead of overflowing, so the view still sees a new value.
    setAppIconRevision(m_appIconRevision == std::numeric_limits<qint64>::max() ? 0 : m_appIconRevision + 1);
}

// ---- record operations

void AppState::removeFileTranscription(const QUuid& id)
{
    modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        list.removeIf([&](const FileTranscriptionEntry& e) { return e.id == id; });
    });
}

void AppState::disableGoogleDriveSync()
{
    // Turning sync off also clears the error, the progress and the status hint, so nothing from
    // the last run stays shown.
    GoogleDriveSyncConfig config = m_googleDriveSync;
    config.isEnabled = false;
    config.status = GoogleDriveSyncStatus::Disabled;
    config.error.reset();
    setGoogleDriveSync(config);
    setGoogleDriveSyncProgress(std::nullopt);
    setGoogleDriveSyncStatusHint(std::nullopt);
}

void AppState::replaceGoogleDriveSyncManifest(const QList<GoogleDriveSyncedFile>& files,
                                              const QList<GoogleDriveSyncedFolder>& folders)
{
    // Both lists are set under the flag so their handlers do not each save; a single save follows
    // with both in place.
    m_googleDriveManifestTransactionInProgress = true;
    setGoogleDriveSyncedFiles(files);
    setGoogleDriveSyncedFolders(folders);
    m_googleDriveManifestTransactionInProgress = false;
    saveGoogleDriveSyncManifest();
}

void AppState::replaceGoogleDriveSyncManifest(const QList<GoogleDriveSyncedFile>& files,
                                              const QList<GoogleDriveSyncedFolder>& folders,
                                              const QString& rootDirectory)
{
    // The root is set before the lists, so the save that follows sees it.
    m_googleDriveSyncManifestRoot = rootDirectory;
    replaceGoogleDriveSyncManifest(files, folders);
}

std::optional<MeetingEntry> AppState::meeting(const QUuid& id) const
{
    // Returns a copy of the first meeting with this id.
    for (const MeetingEntry& m : m_meetings) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

void AppState::postHotkeyCaptureActive(bool active)
{
    emit hotkeyCaptureActiveChanged(active);
}

// ---- meeting working storage

QString AppState::meetingsDirectory()
{
    // Computed and created once per process; later calls return the same path even if the folder
    // was removed since.
    static const QString dir = [] {
        const QString path = QDir(Paths::applicationSupportDirectory()).filePath(QStringLiteral("Wendle/Meetings"));
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

QString AppState::meetingFolder(const QUuid& id)
{
    // Each call creates the meeting's folder when missing, named by the id's text form.
    const QString folder = QDir(meetingsDirectory()).filePath(wendle::json::uuidText(id));
    QDir().mkpath(folder);
    return folder;
}
