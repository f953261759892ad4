#pragma once

#include "app/DefaultsStore.h"
#include "app/UnsavedChanges.h"
#include "base/records/RecordListEncoder.h"
#include "base/records/StateEnums.h"
#include "base/records/TranscriptionEntry.h"
#include "dictation/records/DesktopShortcutKeys.h"
#include "dictation/records/HotkeyConfig.h"
#include "drive/records/DriveSyncRecords.h"
#include "app/LLMProvider.h"
#include "meetings/records/MeetingEntry.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelSetupState.h"
#include "notes/records/NoteEntry.h"
#include "overlay/records/VisualStyle.h"
#include "textproc/records/PersonalDictionary.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class ModelManaging;

class QFileSystemWatcher;
class QTimer;

// The services the central state asks for work it does not do itself. The
// state never includes a service: whoever builds it (the app's start-up, or a
// test) hands these in. An empty function means the service is not there.
struct AppStateServices {
    // Deletes every retained dictation clip; called off the main thread.
    std::function<void()> purgeDictationClips;
    // Whether the retained clip of a dictation is on disk.
    std::function<bool(const QUuid&)> hasDictationClip;
    // Whether this build has somewhere to send a rating: when not, the review
    // prompt is never brought up by itself.
    std::function<bool()> canSendRatings;
    std::function<void()> prewarmFormatter;
    std::function<void(const PersonalDictionary&)> reconfigureVocabularyBiasing;
    // Asks the drive mirror for a full sync with a short reason.
    std::function<void(const QString& reason)> queueDriveSync;
    // Moves older flat meeting working files into per-meeting folders.
    std::function<void()> migrateMeetingFlatFiles;
    // Rewrites stored meeting file locations to the per-meeting layout.
    std::function<void(class AppState&)> reconcileMeetingPaths;
    // Exports completed transcriptions without a folder; returns (id, folder)
    // for each one exported. Called off the main thread.
    std::function<QList<std::pair<QUuid, QString>>(QList<FileTranscriptionEntry>, QString root)>
        exportTranscriptionsWithoutFolder;
    // Switches usage analytics on or off (opt in / opt out).
    std::function<void(bool)> applyTelemetryChoice;
    // Draws and sets the application icon for a theme and light/dark choice.
    std::function<void(ColorTheme, AppIconStyle)> drawAppIcon;
    // The speech-model manager, for model availability and switching.
    ModelManaging* modelManager = nullptr;
};

// How long the debounced saves wait. Tests shorten them.
struct AppStateTiming {
    std::chrono::milliseconds quietSave{300};
    std::chrono::milliseconds busySave{2000};
    std::chrono::milliseconds noteSave{500};
    // How long a write that failed (a full disk) waits before it is tried again.
    std::chrono::milliseconds saveRetry{5000};
};

// The one observable state of the app: settings, record lists, model and
// dictation state, navigation requests. Lives on the main thread. Every
// assignment of a setting saves it; readers are told only of a new value.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 dictationAudioStorageVersion READ dictationAudioStorageVersion WRITE setDictationAudioStorageVersion NOTIFY dictationAudioStorageVersionChanged)
    Q_PROPERTY(bool isNotesTabFocused READ isNotesTabFocused WRITE setIsNotesTabFocused NOTIFY isNotesTabFocusedChanged)
    Q_PROPERTY(qint64 totalWords READ totalWords WRITE setTotalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalDurationSeconds READ totalDurationSeconds WRITE setTotalDurationSeconds NOTIFY totalDurationSecondsChanged)
    Q_PROPERTY(QString selectedModelId READ selectedModelId WRITE setSelectedModelId NOTIFY selectedModelIdChanged)
    Q_PROPERTY(qint64 appIconRevision READ appIconRevision WRITE setAppIconRevision NOTIFY appIconRevisionChanged)
    Q_PROPERTY(bool hasHotkeyChordConflict READ hasHotkeyChordConflict WRITE setHasHotkeyChordConflict NOTIFY hasHotkeyChordConflictChanged)
    Q_PROPERTY(bool isGrammarCorrectionEnabled READ isGrammarCorrectionEnabled WRITE setIsGrammarCorrectionEnabled NOTIFY isGrammarCorrectionEnabledChanged)
    Q_PROPERTY(bool isTextNormalizationEnabled READ isTextNormalizationEnabled WRITE setIsTextNormalizationEnabled NOTIFY isTextNormalizationEnabledChanged)
    Q_PROPERTY(bool retainDictationAudio READ retainDictationAudio WRITE setRetainDictationAudio NOTIFY retainDictationAudioChanged)
    Q_PROPERTY(bool isAutoFormatEnabled READ isAutoFormatEnabled WRITE setIsAutoFormatEnabled NOTIFY isAutoFormatEnabledChanged)
    Q_PROPERTY(QString selectedFormattingProviderId READ selectedFormattingProviderId WRITE setSelectedFormattingProviderId NOTIFY selectedFormattingProviderIdChanged)
    Q_PROPERTY(bool isMeetingDetectionEnabled READ isMeetingDetectionEnabled WRITE setIsMeetingDetectionEnabled NOTIFY isMeetingDetectionEnabledChanged)
    Q_PROPERTY(bool isTelemetryEnabled READ isTelemetryEnabled WRITE setIsTelemetryEnabled NOTIFY isTelemetryEnabledChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool showWhatsNew READ showWhatsNew WRITE setShowWhatsNew NOTIFY showWhatsNewChanged)
    Q_PROPERTY(bool showReviewPrompt READ showReviewPrompt WRITE setShowReviewPrompt NOTIFY showReviewPromptChanged)
    Q_PROPERTY(bool reviewCardDismissed READ reviewCardDismissed WRITE setReviewCardDismissed NOTIFY reviewCardDismissedChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY selectedLanguageChanged)
    Q_PROPERTY(QString summarizationProvider READ summarizationProvider WRITE setSummarizationProvider NOTIFY summarizationProviderChanged)
    Q_PROPERTY(QString summarizationModel READ summarizationModel WRITE setSummarizationModel NOTIFY summarizationModelChanged)
    Q_PROPERTY(QString ollamaHost READ ollamaHost WRITE setOllamaHost NOTIFY ollamaHostChanged)
    Q_PROPERTY(bool shouldNavigateToSettings READ shouldNavigateToSettings WRITE setShouldNavigateToSettings NOTIFY shouldNavigateToSettingsChanged)
    Q_PROPERTY(bool shouldNavigateToFeedback READ shouldNavigateToFeedback WRITE setShouldNavigateToFeedback NOTIFY shouldNavigateToFeedbackChanged)
    Q_PROPERTY(bool shouldNavigateToHistory READ shouldNavigateToHistory WRITE setShouldNavigateToHistory NOTIFY shouldNavigateToHistoryChanged)
    Q_PROPERTY(bool shouldNavigateToMeetings READ shouldNavigateToMeetings WRITE setShouldNavigateToMeetings NOTIFY shouldNavigateToMeetingsChanged)
    Q_PROPERTY(bool shouldNavigateToTranscribe READ shouldNavigateToTranscribe WRITE setShouldNavigateToTranscribe NOTIFY shouldNavigateToTranscribeChanged)
    Q_PROPERTY(bool shouldNavigateToNotes READ shouldNavigateToNotes WRITE setShouldNavigateToNotes NOTIFY shouldNavigateToNotesChanged)
    Q_PROPERTY(bool shouldShowMeetingConsent READ shouldShowMeetingConsent WRITE setShouldShowMeetingConsent NOTIFY shouldShowMeetingConsentChanged)
    Q_PROPERTY(bool showNotificationPermissionAlert READ showNotificationPermissionAlert WRITE setShowNotificationPermissionAlert NOTIFY showNotificationPermissionAlertChanged)
    Q_PROPERTY(bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY showCommandPaletteChanged)
    Q_PROPERTY(bool isUpdateStagedForInstall READ isUpdateStagedForInstall WRITE setIsUpdateStagedForInstall NOTIFY isUpdateStagedForInstallChanged)

public:
    struct Options {
        DefaultsStore* store = nullptr;       // the standard store when none
        QString personalDictionaryPath;       // the standard file when empty
        QString documentsDirectory;           // the user's Documents folder when empty
        AppStateServices services;
        AppStateTiming timing;
    };

    // Loads every setting and record, repairs what an earlier run left
    // behind and migrates older layouts, synchronously.
    explicit AppState(Options options, QObject* parent = nullptr);
    AppState();
    // Writes every save still pending.
    ~AppState() override;

    DefaultsStore& store() const { return *m_store; }
    // The records and settings that could not be written yet and are held
    // in memory meanwhile.
    UnsavedChanges& unsavedChanges() const { return *m_unsaved; }
    const AppStateServices& services() const { return m_services; }

    // ---- properties
    const DictationState& dictationState() const { return m_dictationState; }
    void setDictationState(DictationState value);
    const qint64& dictationAudioStorageVersion() const { return m_dictationAudioStorageVersion; }
    void setDictationAudioStorageVersion(qint64 value);
    const ModelSetupState& modelSetupState() const { return m_modelSetupState; }
    void setModelSetupState(ModelSetupState value);
    const std::optional<QString>& loadedModelId() const { return m_loadedModelId; }
    void setLoadedModelId(std::optional<QString> value);
    const PersonalDictionary& personalDictionary() const { return m_personalDictionary; }
    void setPersonalDictionary(PersonalDictionary value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyPersonalDictionary(const std::function<void(PersonalDictionary&)>& change);
    const std::optional<QList<int>>& cachedPromptTokens() const { return m_cachedPromptTokens; }
    void setCachedPromptTokens(std::optional<QList<int>> value);
    const QHash<QString, double>& modelDownloadProgress() const { return m_modelDownloadProgress; }
    void setModelDownloadProgress(QHash<QString, double> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyModelDownloadProgress(const std::function<void(QHash<QString, double>&)>& change);
    const std::optional<QString>& loadingModelId() const { return m_loadingModelId; }
    void setLoadingModelId(std::optional<QString> value);
    const QSet<QString>& downloadedModelIds() const { return m_downloadedModelIds; }
    void setDownloadedModelIds(QSet<QString> value);
    const std::set<CloudTranscriptionProvider>& cloudProvidersWithKeys() const { return m_cloudProvidersWithKeys; }
    void setCloudProvidersWithKeys(std::set<CloudTranscriptionProvider> value);
    // Cloud speech providers whose key the keyring did not answer for at the
    // last read (locked, waiting on its password): a key may well be stored.
    // Told through cloudProvidersWithKeysChanged as well.
    const std::set<CloudTranscriptionProvider>& cloudProvidersKeyUnanswered() const
    {
        return m_cloudProvidersKeyUnanswered;
    }
    void setCloudProvidersKeyUnanswered(std::set<CloudTranscriptionProvider> value);
    const QList<TranscriptionEntry>& transcriptionHistory() const { return m_transcriptionHistory; }
    void setTranscriptionHistory(QList<TranscriptionEntry> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyTranscriptionHistory(const std::function<void(QList<TranscriptionEntry>&)>& change);
    const QList<FileTranscriptionEntry>& fileTranscriptions() const { return m_fileTranscriptions; }
    void setFileTranscriptions(QList<FileTranscriptionEntry> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyFileTranscriptions(const std::function<void(QList<FileTranscriptionEntry>&)>& change);
    const QList<MeetingEntry>& meetings() const { return m_meetings; }
    void setMeetings(QList<MeetingEntry> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyMeetings(const std::function<void(QList<MeetingEntry>&)>& change);
    const std::optional<QUuid>& activeMeetingId() const { return m_activeMeetingId; }
    void setActiveMeetingId(std::optional<QUuid> value);
    const GoogleDriveSyncConfig& googleDriveSync() const { return m_googleDriveSync; }
    void setGoogleDriveSync(GoogleDriveSyncConfig value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyGoogleDriveSync(const std::function<void(GoogleDriveSyncConfig&)>& change);
    const std::optional<GoogleDriveSyncProgress>& googleDriveSyncProgress() const { return m_googleDriveSyncProgress; }
    void setGoogleDriveSyncProgress(std::optional<GoogleDriveSyncProgress> value);
    const std::optional<QString>& googleDriveSyncStatusHint() const { return m_googleDriveSyncStatusHint; }
    void setGoogleDriveSyncStatusHint(std::optional<QString> value);
    const QList<GoogleDriveSyncedFile>& googleDriveSyncedFiles() const { return m_googleDriveSyncedFiles; }
    void setGoogleDriveSyncedFiles(QList<GoogleDriveSyncedFile> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyGoogleDriveSyncedFiles(const std::function<void(QList<GoogleDriveSyncedFile>&)>& change);
    const QList<GoogleDriveSyncedFolder>& googleDriveSyncedFolders() const { return m_googleDriveSyncedFolders; }
    void setGoogleDriveSyncedFolders(QList<GoogleDriveSyncedFolder> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyGoogleDriveSyncedFolders(const std::function<void(QList<GoogleDriveSyncedFolder>&)>& change);
    const QList<NoteEntry>& notes() const { return m_notes; }
    void setNotes(QList<NoteEntry> value);
    // Changes the value in place: readers are told and the change handling runs once.
    void modifyNotes(const std::function<void(QList<NoteEntry>&)>& change);
    const std::optional<QUuid>& activeNoteId() const { return m_activeNoteId; }
    void setActiveNoteId(std::optional<QUuid> value);
    const bool& isNotesTabFocused() const { return m_isNotesTabFocused; }
    void setIsNotesTabFocused(bool value);
    const qint64& totalWords() const { return m_totalWords; }
    void setTotalWords(qint64 value);
    const double& totalDurationSeconds() const { return m_totalDurationSeconds; }
    void setTotalDurationSeconds(double value);
    const QString& selectedModelId() const { return m_selectedModelId; }
    void setSelectedModelId(QString value);
    const WaveformStyle& waveformStyle() const { return m_waveformStyle; }
    void setWaveformStyle(WaveformStyle value);
    const DictationMode& dictationMode() const { return m_dictationMode; }
    void setDictationMode(DictationMode value);
    const ColorTheme& colorTheme() const { return m_colorTheme; }
    void setColorTheme(ColorTheme value);
    const AppIconStyle& appIconStyle() const { return m_appIconStyle; }
    void setAppIconStyle(AppIconStyle value);
    const qint64& appIconRevision() const { return m_appIconRevision; }
    void setAppIconRevision(qint64 value);
    const AppearanceMode& appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode value);
    const HotkeyConfig& hotkeyConfig() const { return m_hotkeyConfig; }
    void setHotkeyConfig(HotkeyConfig value);
    const bool& hasHotkeyChordConflict() const { return m_hasHotkeyChordConflict; }
    void setHasHotkeyChordConflict(bool value);
    // Set where the desktop binds the dictation keys rather than the app
    // (Wayland); for this run only, the desktop keeps the binding itself.
    const std::optional<DesktopShortcutKeys>& desktopShortcutKeys() const { return m_desktopShortcutKeys; }
    void setDesktopShortcutKeys(std::optional<DesktopShortcutKeys> value);
    const bool& isGrammarCorrectionEnabled() const { return m_isGrammarCorrectionEnabled; }
    void setIsGrammarCorrectionEnabled(bool value);
    const bool& isTextNormalizationEnabled() const { return m_isTextNormalizationEnabled; }
    void setIsTextNormalizationEnabled(bool value);
    const bool& retainDictationAudio() const { return m_retainDictationAudio; }
    void setRetainDictationAudio(bool value);
    const bool& isAutoFormatEnabled() const { return m_isAutoFormatEnabled; }
    void setIsAutoFormatEnabled(bool value);
    const QString& selectedFormattingProviderId() const { return m_selectedFormattingProviderId; }
    void setSelectedFormattingProviderId(QString value);
    const bool& isMeetingDetectionEnabled() const { return m_isMeetingDetectionEnabled; }
    void setIsMeetingDetectionEnabled(bool value);
    const bool& isTelemetryEnabled() const { return m_isTelemetryEnabled; }
    void setIsTelemetryEnabled(bool value);
    const bool& hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    const std::optional<QString>& lastSeenWhatsNewVersion() const { return m_lastSeenWhatsNewVersion; }
    void setLastSeenWhatsNewVersion(std::optional<QString> value);
    const bool& showWhatsNew() const { return m_showWhatsNew; }
    void setShowWhatsNew(bool value);
    const bool& showReviewPrompt() const { return m_showReviewPrompt; }
    void setShowReviewPrompt(bool value);
    const std::optional<QDateTime>& lastReviewPromptDate() const { return m_lastReviewPromptDate; }
    void setLastReviewPromptDate(std::optional<QDateTime> value);
    const std::optional<QDateTime>& lastReviewSubmittedDate() const { return m_lastReviewSubmittedDate; }
    void setLastReviewSubmittedDate(std::optional<QDateTime> value);
    const bool& reviewCardDismissed() const { return m_reviewCardDismissed; }
    void setReviewCardDismissed(bool value);
    const QString& selectedLanguage() const { return m_selectedLanguage; }
    void setSelectedLanguage(QString value);
    const QString& summarizationProvider() const { return m_summarizationProvider; }
    void setSummarizationProvider(QString value);
    const QString& summarizationModel() const { return m_summarizationModel; }
    void setSummarizationModel(QString value);
    const QString& ollamaHost() const { return m_ollamaHost; }
    void setOllamaHost(QString value);
    const std::optional<QByteArray>& summaryDirectoryBookmark() const { return m_summaryDirectoryBookmark; }
    void setSummaryDirectoryBookmark(std::optional<QByteArray> value);
    const bool& shouldNavigateToSettings() const { return m_shouldNavigateToSettings; }
    void setShouldNavigateToSettings(bool value);
    const bool& shouldNavigateToFeedback() const { return m_shouldNavigateToFeedback; }
    void setShouldNavigateToFeedback(bool value);
    const bool& shouldNavigateToHistory() const { return m_shouldNavigateToHistory; }
    void setShouldNavigateToHistory(bool value);
    const bool& shouldNavigateToMeetings() const { return m_shouldNavigateToMeetings; }
    void setShouldNavigateToMeetings(bool value);
    const bool& shouldNavigateToTranscribe() const { return m_shouldNavigateToTranscribe; }
    void setShouldNavigateToTranscribe(bool value);
    const bool& shouldNavigateToNotes() const { return m_shouldNavigateToNotes; }
    void setShouldNavigateToNotes(bool value);
    const bool& shouldShowMeetingConsent() const { return m_shouldShowMeetingConsent; }
    void setShouldShowMeetingConsent(bool value);
    const bool& showNotificationPermissionAlert() const { return m_showNotificationPermissionAlert; }
    void setShowNotificationPermissionAlert(bool value);
    const bool& showCommandPalette() const { return m_showCommandPalette; }
    void setShowCommandPalette(bool value);
    const std::optional<QUuid>& pendingMeetingFocus() const { return m_pendingMeetingFocus; }
    void setPendingMeetingFocus(std::optional<QUuid> value);
    const std::optional<QUuid>& pendingFileTranscriptionFocus() const { return m_pendingFileTranscriptionFocus; }
    void setPendingFileTranscriptionFocus(std::optional<QUuid> value);
    const std::optional<SettingsFocus>& pendingSettingsFocus() const { return m_pendingSettingsFocus; }
    void setPendingSettingsFocus(std::optional<SettingsFocus> value);
    const UpdateStatus& updateStatus() const { return m_updateStatus; }
    void setUpdateStatus(UpdateStatus value);
    const std::optional<QString>& updateAvailableVersion() const { return m_updateAvailableVersion; }
    void setUpdateAvailableVersion(std::optional<QString> value);
    const bool& isUpdateStagedForInstall() const { return m_isUpdateStagedForInstall; }
    void setIsUpdateStagedForInstall(bool value);
    const std::optional<QString>& updateStagedVersion() const { return m_updateStagedVersion; }
    void setUpdateStagedVersion(std::optional<QString> value);
    const std::optional<QString>& lastError() const { return m_lastError; }
    // A notice of its own: it stays until the user closes it or another
    // notice takes its place.
    void setLastError(std::optional<QString> value);
    // Notices about a state that can move on without the user closing them:
    // a dictation failure goes once a later dictation succeeds, a missing
    // key once that provider's key is stored.
    void setDictationFailureNotice(const QString& text);
    void setMissingKeyNotice(const QString& text, CloudTranscriptionProvider provider);

    // ---- statistics and review prompt
    int averageWPM() const;
    void addTranscription(const TranscriptionEntry& entry);
    // Puts a transcript in the place of the failed entry with its id, where
    // it stays in the history (and keeps its clip); false when there is no
    // such failed entry.
    bool completeFailedTranscription(const TranscriptionEntry& transcribed);
    // Retained clips were deleted (pruned or purged): the views that list
    // clips reload, and a failed dictation whose clip went goes with it, as
    // nothing is left to play or transcribe again.
    void dictationClipsRemoved();
    static qint64 wordCount(const QString& text);
    bool shouldShowReviewCard() const;
    // Enough transcribed dictations, out of the quiet periods, nothing else
    // shown, and a build that can send the rating: the sheet's condition,
    // which the home card adds its own dismissal to.
    bool shouldAskForReview() const;

    // ---- export root and icon
    // The user-chosen output folder, else Documents/Wendle; created on demand.
    QString summaryDirectory();
    // Documents/Wendle, the output folder while the user has chosen none.
    QString defaultSummaryDirectory() const;
    void refreshAppIcon();

    // ---- record operations
    void removeFileTranscription(const QUuid& id);
    void disableGoogleDriveSync();
    void replaceGoogleDriveSyncManifest(const QList<GoogleDriveSyncedFile>& files,
                                        const QList<GoogleDriveSyncedFolder>& folders);
    // The same, also recording the output folder the entries describe.
    void replaceGoogleDriveSyncManifest(const QList<GoogleDriveSyncedFile>& files,
                                        const QList<GoogleDriveSyncedFolder>& folders, const QString& rootDirectory);
    // The output folder the stored manifest describes; none for a manifest
    // written before it was recorded.
    const std::optional<QString>& googleDriveSyncManifestRoot() const { return m_googleDriveSyncManifestRoot; }
    std::optional<MeetingEntry> meeting(const QUuid& id) const;

    // ---- saving
    void saveTranscriptionHistory();
    void saveFileTranscriptionsNow();
    void scheduleFileTranscriptionSave();
    void saveMeetings();
    void scheduleMeetingSave();
    void saveDictionary();
    void saveGoogleDriveSyncConfig();
    void saveGoogleDriveSyncManifest();
    // Writes the debounced saves that are still waiting (meetings, file
    // transcriptions, notes). Runs at quit and when the state is destroyed.
    void flushPendingSaves();
    bool hasPendingSaves() const;
    // The debounce chosen for the current lists: longer while work is running.
    std::chrono::milliseconds meetingSaveDelay() const;
    std::chrono::milliseconds fileTranscriptionSaveDelay() const;

    // ---- notes
    void addNote(const NoteEntry& note);
    void updateNote(const QUuid& id, const std::function<void(NoteEntry&)>& update);
    void removeNote(const QUuid& id);
    void scheduleNoteSave(const QUuid& id);
    // False when the note could not be written (logged); it is then held
    // and written again until it lands. A note that cannot be encoded is
    // logged and not retried.
    bool saveNoteToDisk(const NoteEntry& note);
    void deleteNoteFromDisk(const NoteEntry& note);
    QString notesDirectory();
    // Notes whose save is held keep their version in memory.
    void loadNotesFromDisk();

    // ---- storage migrations
    void migrateFileTranscriptionsToFolders();
    void migrateSummariesToMarkdown();
    void migrateMeetingSummariesToFolders();

    // ---- model availability and automatic switching
    // Reads which cloud speech providers have a key, off the user interface
    // thread; cloudProvidersWithKeys follows once the answer is in, and then
    // stays in step with every key saved or removed through the store.
    void refreshCloudProviderKeys();
    // Sets cloudProvidersWithKeys, and those the keyring did not answer for,
    // from the key presence, once it knows.
    void applyKnownCloudProviderKeys();
    bool hasDownloadedModelSupportingLanguage(const QString& code) const;
    bool loadedModelSupportsLanguage(const QString& code) const;
    void autoSwitchModelForLanguage();
    // A model chosen by hand wins over a switch still on its way.
    void cancelAutoSwitch() { ++m_autoSwitchGeneration; }

    // ---- the one shortcut-capture notice of the settings screens
    void postHotkeyCaptureActive(bool active);

    // ---- meeting working storage
    static QString meetingsDirectory();
    static QString meetingFolder(const QUuid& id);

    // ---- start-up resolution of stored settings
    static QString migratedModelId(const QString& id);
    static QString resolveSelectedModelId(DefaultsStore& defaults);
    static void scrubStaleDownloadedModelPaths(DefaultsStore& defaults);
    static bool resolveReviewCardDismissed(DefaultsStore& defaults, const std::optional<QDateTime>& lastSubmitDate,
                                           const std::optional<QDateTime>& lastPromptDate);
    static QString resolveSelectedLanguage(DefaultsStore& defaults);
    static QString resolveSummarizationModel(DefaultsStore& defaults, const QString& provider);
    static void scrubStaleSummarizationModelStashes(DefaultsStore& defaults);
    static HotkeyConfig resolveHotkeyConfig(DefaultsStore& defaults);

    // ---- start-up repairs
    static bool resetStuckFileTranscriptions(QList<FileTranscriptionEntry>& entries);
    static bool resetStuckMeetings(QList<MeetingEntry>& meetings);
    static GoogleDriveSyncConfig loadGoogleDriveSyncConfig(DefaultsStore& defaults);
    static GoogleDriveSyncManifestStorage loadGoogleDriveSyncManifest(DefaultsStore& defaults);
    static QList<FileTranscriptionEntry> recoverTranscriptionsFromDisk(const QString& directory);
    static QList<MeetingEntry> recoverMeetingsFromDisk(const QString& directory);

signals:
    void dictationStateChanged();
    void dictationAudioStorageVersionChanged();
    void modelSetupStateChanged();
    void loadedModelIdChanged();
    void personalDictionaryChanged();
    void cachedPromptTokensChanged();
    void modelDownloadProgressChanged();
    void loadingModelIdChanged();
    void downloadedModelIdsChanged();
    void cloudProvidersWithKeysChanged();
    void transcriptionHistoryChanged();
    void fileTranscriptionsChanged();
    void meetingsChanged();
    void activeMeetingIdChanged();
    void googleDriveSyncChanged();
    void googleDriveSyncProgressChanged();
    void googleDriveSyncStatusHintChanged();
    void googleDriveSyncedFilesChanged();
    void googleDriveSyncedFoldersChanged();
    void notesChanged();
    void activeNoteIdChanged();
    void isNotesTabFocusedChanged();
    void totalWordsChanged();
    void totalDurationSecondsChanged();
    void selectedModelIdChanged();
    void waveformStyleChanged();
    void dictationModeChanged();
    void colorThemeChanged();
    void appIconStyleChanged();
    void appIconRevisionChanged();
    void appearanceModeChanged();
    void hotkeyConfigChanged();
    void hasHotkeyChordConflictChanged();
    void desktopShortcutKeysChanged();
    void isGrammarCorrectionEnabledChanged();
    void isTextNormalizationEnabledChanged();
    void retainDictationAudioChanged();
    void isAutoFormatEnabledChanged();
    void selectedFormattingProviderIdChanged();
    void isMeetingDetectionEnabledChanged();
    void isTelemetryEnabledChanged();
    void hasCompletedOnboardingChanged();
    void lastSeenWhatsNewVersionChanged();
    void showWhatsNewChanged();
    void showReviewPromptChanged();
    void lastReviewPromptDateChanged();
    void lastReviewSubmittedDateChanged();
    void reviewCardDismissedChanged();
    void selectedLanguageChanged();
    void summarizationProviderChanged();
    void summarizationModelChanged();
    void ollamaHostChanged();
    void summaryDirectoryBookmarkChanged();
    void shouldNavigateToSettingsChanged();
    void shouldNavigateToFeedbackChanged();
    void shouldNavigateToHistoryChanged();
    void shouldNavigateToMeetingsChanged();
    void shouldNavigateToTranscribeChanged();
    void shouldNavigateToNotesChanged();
    void shouldShowMeetingConsentChanged();
    void showNotificationPermissionAlertChanged();
    void showCommandPaletteChanged();
    void pendingMeetingFocusChanged();
    void pendingFileTranscriptionFocusChanged();
    void pendingSettingsFocusChanged();
    void updateStatusChanged();
    void updateAvailableVersionChanged();
    void isUpdateStagedForInstallChanged();
    void updateStagedVersionChanged();
    void lastErrorChanged();
    // The shortcut recorder started (true) or ended (false) a capture.
    void hotkeyCaptureActiveChanged(bool active);

private:
    void load();
    void loadSettings();
    void loadRecords();
    void backUpUnreadable(const QString& key);
    void applyTelemetryChoice();
    void persistHotkeyConfig(const HotkeyConfig& config);
    // False when the store did not take the value; an encoding failure is
    // logged and counts as written, as no retry could write it.
    static bool persistHotkeyConfig(const HotkeyConfig& config, DefaultsStore& defaults);
    // Writes a setting, held and retried when the store does not take it.
    // `write` is true once nothing is left to write.
    void saveSetting(const QString& key, std::function<bool(DefaultsStore&, const QString&)> write);
    // The store's reason when it did not take the value; none when it did,
    // or when the value could not be encoded (logged: the next change tries).
    std::optional<QString> saveJson(const QString& key, const QJsonValue& value, const QString& label);
    std::optional<QString> saveEncoded(const QString& key, const std::optional<QByteArray>& data, const QString& error,
                                       const QString& label);
    void requestAutomaticModelSwitch();
    // The store's or the file's reason when the note was not written.
    std::optional<QString> writeNoteFile(const NoteEntry& note);

    void onDictationStateAssigned(const DictationState& previous);
    void onLoadedModelIdAssigned(const std::optional<QString>& previous);
    void onPersonalDictionaryAssigned(const PersonalDictionary& previous);
    void onTranscriptionHistoryAssigned(const QList<TranscriptionEntry>& previous);
    void onFileTranscriptionsAssigned(const QList<FileTranscriptionEntry>& previous);
    void onMeetingsAssigned(const QList<MeetingEntry>& previous);
    void onGoogleDriveSyncAssigned(const GoogleDriveSyncConfig& previous);
    void onGoogleDriveSyncedFilesAssigned(const QList<GoogleDriveSyncedFile>& previous);
    void onGoogleDriveSyncedFoldersAssigned(const QList<GoogleDriveSyncedFolder>& previous);
    void onSelectedModelIdAssigned(const QString& previous);
    void onWaveformStyleAssigned(const WaveformStyle& previous);
    void onDictationModeAssigned(const DictationMode& previous);
    void onColorThemeAssigned(const ColorTheme& previous);
    void onAppIconStyleAssigned(const AppIconStyle& previous);
    void onAppearanceModeAssigned(const AppearanceMode& previous);
    void onHotkeyConfigAssigned(const HotkeyConfig& previous);
    void onIsGrammarCorrectionEnabledAssigned(const bool& previous);
    void onIsTextNormalizationEnabledAssigned(const bool& previous);
    void onRetainDictationAudioAssigned(const bool& previous);
    void onIsAutoFormatEnabledAssigned(const bool& previous);
    void onSelectedFormattingProviderIdAssigned(const QString& previous);
    void onIsMeetingDetectionEnabledAssigned(const bool& previous);
    void onIsTelemetryEnabledAssigned(const bool& previous);
    void onHasCompletedOnboardingAssigned(const bool& previous);
    void onLastSeenWhatsNewVersionAssigned(const std::optional<QString>& previous);
    void onLastReviewPromptDateAssigned(const std::optional<QDateTime>& previous);
    void onLastReviewSubmittedDateAssigned(const std::optional<QDateTime>& previous);
    void onReviewCardDismissedAssigned(const bool& previous);
    void onSelectedLanguageAssigned(const QString& previous);
    void onSummarizationProviderAssigned(const QString& previous);
    void onSummarizationModelAssigned(const QString& previous);
    void onOllamaHostAssigned(const QString& previous);
    void onSummaryDirectoryBookmarkAssigned(const std::optional<QByteArray>& previous);

    DefaultsStore* m_store = nullptr;
    UnsavedChanges* m_unsaved = nullptr;  // owned through the Qt parent
    QString m_personalDictionaryPath;
    QString m_documentsDirectory;
    AppStateServices m_services;
    AppStateTiming m_timing;
    std::optional<QString> m_resolvedBookmarkPath;
    bool m_googleDriveManifestTransactionInProgress = false;
    bool m_loading = false;
    QTimer* m_meetingSaveTimer = nullptr;             // owned through the Qt parent
    QTimer* m_fileTranscriptionSaveTimer = nullptr;   // owned through the Qt parent
    RecordListEncoder<FileTranscriptionEntry> m_fileTranscriptionEncoder;
    QHash<QUuid, QTimer*> m_noteSaveTasks;  // owned through the Qt parent
    // Raised by every automatic model switch so that a stale one drops out.
    quint64 m_autoSwitchGeneration = 0;

    DictationState m_dictationState = DictationState::Idle;
    qint64 m_dictationAudioStorageVersion = 0;
    ModelSetupState m_modelSetupState = ModelSetupState::idle();
    std::optional<QString> m_loadedModelId{};
    PersonalDictionary m_personalDictionary{};
    std::optional<QList<int>> m_cachedPromptTokens{};
    QHash<QString, double> m_modelDownloadProgress{};
    std::optional<QString> m_loadingModelId{};
    QSet<QString> m_downloadedModelIds{};
    std::set<CloudTranscriptionProvider> m_cloudProvidersWithKeys{};
    std::set<CloudTranscriptionProvider> m_cloudProvidersKeyUnanswered{};
    QList<TranscriptionEntry> m_transcriptionHistory{};
    QList<FileTranscriptionEntry> m_fileTranscriptions{};
    QList<MeetingEntry> m_meetings{};
    std::optional<QUuid> m_activeMeetingId{};
    GoogleDriveSyncConfig m_googleDriveSync{};
    std::optional<GoogleDriveSyncProgress> m_googleDriveSyncProgress{};
    std::optional<QString> m_googleDriveSyncStatusHint{};
    QList<GoogleDriveSyncedFile> m_googleDriveSyncedFiles{};
    QList<GoogleDriveSyncedFolder> m_googleDriveSyncedFolders{};
    std::optional<QString> m_googleDriveSyncManifestRoot{};
    QList<NoteEntry> m_notes{};
    std::optional<QUuid> m_activeNoteId{};
    bool m_isNotesTabFocused = false;
    qint64 m_totalWords = 0;
    double m_totalDurationSeconds = 0;
    QString m_selectedModelId{};
    WaveformStyle m_waveformStyle = WaveformStyle::classic;
    DictationMode m_dictationMode = DictationMode::PushToTalk;
    ColorTheme m_colorTheme = defaultColorTheme;
    AppIconStyle m_appIconStyle = defaultAppIconStyle;
    qint64 m_appIconRevision = 0;
    AppearanceMode m_appearanceMode = defaultAppearanceMode;
    HotkeyConfig m_hotkeyConfig = HotkeyConfig::defaultConfig();
    bool m_hasHotkeyChordConflict = false;
    std::optional<DesktopShortcutKeys> m_desktopShortcutKeys;
    bool m_isGrammarCorrectionEnabled = true;
    bool m_isTextNormalizationEnabled = true;
    bool m_retainDictationAudio = true;
    bool m_isAutoFormatEnabled = false;
    QString m_selectedFormattingProviderId{};
    bool m_isMeetingDetectionEnabled = false;
    bool m_isTelemetryEnabled = true;
    bool m_hasCompletedOnboarding = false;
    std::optional<QString> m_lastSeenWhatsNewVersion{};
    bool m_showWhatsNew = false;
    bool m_showReviewPrompt = false;
    std::optional<QDateTime> m_lastReviewPromptDate{};
    std::optional<QDateTime> m_lastReviewSubmittedDate{};
    bool m_reviewCardDismissed = false;
    QString m_selectedLanguage{};
    QString m_summarizationProvider = QStringLiteral("openai");
    QString m_summarizationModel{};
    QString m_ollamaHost{};
    std::optional<QByteArray> m_summaryDirectoryBookmark{};
    bool m_shouldNavigateToSettings = false;
    bool m_shouldNavigateToFeedback = false;
    bool m_shouldNavigateToHistory = false;
    bool m_shouldNavigateToMeetings = false;
    bool m_shouldNavigateToTranscribe = false;
    bool m_shouldNavigateToNotes = false;
    bool m_shouldShowMeetingConsent = false;
    bool m_showNotificationPermissionAlert = false;
    bool m_showCommandPalette = false;
    std::optional<QUuid> m_pendingMeetingFocus{};
    std::optional<QUuid> m_pendingFileTranscriptionFocus{};
    std::optional<SettingsFocus> m_pendingSettingsFocus{};
    UpdateStatus m_updateStatus{};
    std::optional<QString> m_updateAvailableVersion{};
    bool m_isUpdateStagedForInstall = false;
    std::optional<QString> m_updateStagedVersion{};
    std::optional<QString> m_lastError{};
    // What the notice in m_lastError speaks of (setDictationFailureNotice,
    // setMissingKeyNotice); none for a notice of its own.
    enum class NoticeSubject { none, dictation, missingKey };
    NoticeSubject m_lastErrorSubject = NoticeSubject::none;
    std::optional<CloudTranscriptionProvider> m_lastErrorProvider{};
    void retireNotice(NoticeSubject subject);
    // Returns the set-up state to idle once the file a failure names is gone.
    std::unique_ptr<QFileSystemWatcher> m_setupFileWatch;
    void watchSetupFailureFile();
};
