// Setters of the central state's properties: store, run the change handling
// (every assignment), and tell readers only when the value is new.
#include "app/AppState.h"

// Each setter in this file follows the same order: it notes whether the value differs, keeps the
// previous value when there is a hook, assigns, runs the hook, then emits. The hook runs on every
// call. For example, assigning Idle while the state is already Idle still runs
// onDictationStateAssigned, but emits nothing.
void AppState::setDictationState(DictationState value)
{
    // The comparison happens before the move, because afterwards value is moved-from.
    const bool changed = !(m_dictationState == value);
    // The previous value is copied before the move, so the hook can compare old with new.
    const DictationState previous = m_dictationState;
    m_dictationState = std::move(value);
    onDictationStateAssigned(previous);
    if (changed)
        emit dictationStateChanged();
}

// dictationClipsRemoved raises this counter by one. Readers react to the change signal, and this
// setter runs no hook.
void AppState::setDictationAudioStorageVersion(qint64 value)
{
    const bool changed = !(m_dictationAudioStorageVersion == value);
    m_dictationAudioStorageVersion = std::move(value);
    if (changed)
        emit dictationAudioStorageVersionChanged();
}

void AppState::setModelSetupState(ModelSetupState value)
{
    const bool changed = !(m_modelSetupState == value);
    m_modelSetupState = std::move(value);
    // The watch runs on every assignment, even an unchanged one, so it follows blockingFile. An
    // empty path drops the watcher, the same path keeps the existing one, and a file already gone
    // settles to idle.
    watchSetupFailureFile();
    if (changed)
        emit modelSetupStateChanged();
}

void AppState::setLoadedModelId(std::optional<QString> value)
{
    const bool changed = !(m_loadedModelId == value);
    const std::optional<QString> previous = m_loadedModelId;
    m_loadedModelId = std::move(value);
    // The hook runs before the missing-key notice is retired and before the signal is emitted.
    onLoadedModelIdAssigned(previous);
    // Another model in use: the user moved on from the one without its key.
    if (changed && m_loadedModelId)
        retireNotice(NoticeSubject::missingKey);
    // The notice is retired only when the id really changed to a non-null value. Clearing the
    // loaded model keeps the notice.
    if (changed)
        emit loadedModelIdChanged();
}

void AppState::setPersonalDictionary(PersonalDictionary value)
{
    const bool changed = !(m_personalDictionary == value);
    const PersonalDictionary previous = m_personalDictionary;
    m_personalDictionary = std::move(value);
    // onPersonalDictionaryAssigned gets the old dictionary, whether or not the new one differs.
    onPersonalDictionaryAssigned(previous);
    if (changed)
        emit personalDictionaryChanged();
}

// Each modify function has no equality check. It runs the change in place, runs the hook (where
// one exists), and always emits, even if the change left the value as it was.
void AppState::modifyPersonalDictionary(const std::function<void(PersonalDictionary&)>& change)
{
    // The copy taken before the change is the only record of the old value the hook can see.
    const PersonalDictionary previous = m_personalDictionary;
    change(m_personalDictionary);
    onPersonalDictionaryAssigned(previous);
    emit personalDictionaryChanged();
}

void AppState::setCachedPromptTokens(std::optional<QList<int>> value)
{
    const bool changed = !(m_cachedPromptTokens == value);
    m_cachedPromptTokens = std::move(value);
    if (changed)
        emit cachedPromptTokensChanged();
}

void AppState::setModelDownloadProgress(QHash<QString, double> value)
{
    // This property has no hook, so an unchanged map does nothing at all.
    const bool changed = !(m_modelDownloadProgress == value);
    m_modelDownloadProgress = std::move(value);
    if (changed)
        emit modelDownloadProgressChanged();
}

// Unlike the other modify functions, this one keeps no previous copy and runs no hook. It always
// emits.
void AppState::modifyModelDownloadProgress(const std::function<void(QHash<QString, double>&)>& change)
{
    change(m_modelDownloadProgress);
    emit modelDownloadProgressChanged();
}

void AppState::setLoadingModelId(std::optional<QString> value)
{
    // runSwitch clears this only while it still names the model that switch chose. A later
    // switch's id is therefore left alone.
    const bool changed = !(m_loadingModelId == value);
    m_loadingModelId = std::move(value);
    if (changed)
        emit loadingModelIdChanged();
}

void AppState::setDownloadedModelIds(QSet<QString> value)
{
    // isAvailable and autoSwitchModelForLanguage read this set. A newly downloaded model counts as
    // soon as it is here.
    const bool changed = !(m_downloadedModelIds == value);
    m_downloadedModelIds = std::move(value);
    if (changed)
        emit downloadedModelIdsChanged();
}

void AppState::setCloudProvidersWithKeys(std::set<CloudTranscriptionProvider> value)
{
    const bool changed = !(m_cloudProvidersWithKeys == value);
    m_cloudProvidersWithKeys = std::move(value);
    // This check runs on every assignment, not only on change. If a missing-key notice names
    // provider X and X is in the new set, the notice is cleared, even when the set itself is
    // unchanged.
    if (m_lastErrorProvider && m_cloudProvidersWithKeys.contains(*m_lastErrorProvider))
        retireNotice(NoticeSubject::missingKey);
    if (changed)
        emit cloudProvidersWithKeysChanged();
}

void AppState::setCloudProvidersKeyUnanswered(std::set<CloudTranscriptionProvider> value)
{
    const bool changed = !(m_cloudProvidersKeyUnanswered == value);
    m_cloudProvidersKeyUnanswered = std::move(value);
    // This shares the with-keys signal, so readers of either set get one notification.
    // applyKnownCloudProviderKeys assigns this set first, then the with-keys set.
    if (changed)
        emit cloudProvidersWithKeysChanged();
}

void AppState::setTranscriptionHistory(QList<TranscriptionEntry> value)
{
    const bool changed = !(m_transcriptionHistory == value);
    const QList<TranscriptionEntry> previous = m_transcriptionHistory;
    m_transcriptionHistory = std::move(value);
    // The hook gets the previous list even when the new one is equal.
    onTranscriptionHistoryAssigned(previous);
    if (changed)
        emit transcriptionHistoryChanged();
}

void AppState::modifyTranscriptionHistory(const std::function<void(QList<TranscriptionEntry>&)>& change)
{
    const QList<TranscriptionEntry> previous = m_transcriptionHistory;
    change(m_transcriptionHistory);
    // dictationClipsRemoved calls this only after counting at least one entry to remove, so it
    // does not emit when nothing goes.
    onTranscriptionHistoryAssigned(previous);
    emit transcriptionHistoryChanged();
}

void AppState::setFileTranscriptions(QList<FileTranscriptionEntry> value)
{
    const bool changed = !(m_fileTranscriptions == value);
    const QList<FileTranscriptionEntry> previous = m_fileTranscriptions;
    m_fileTranscriptions = std::move(value);
    // onFileTranscriptionsAssigned runs on every assignment; the signal fires only on a
    // difference.
    onFileTranscriptionsAssigned(previous);
    if (changed)
        emit fileTranscriptionsChanged();
}

void AppState::modifyFileTranscriptions(const std::function<void(QList<FileTranscriptionEntry>&)>& change)
{
    const QList<FileTranscriptionEntry> previous = m_fileTranscriptions;
    change(m_fileTranscriptions);
    onFileTranscriptionsAssigned(previous);
    emit fileTranscriptionsChanged();
}

void AppState::setMeetings(QList<MeetingEntry> value)
{
    const bool changed = !(m_meetings == value);
    const QList<MeetingEntry> previous = m_meetings;
    m_meetings = std::move(value);
    // The meetings hook gets the old list, so it can find which entries were added or removed.
    onMeetingsAssigned(previous);
    if (changed)
        emit meetingsChanged();
}

void AppState::modifyMeetings(const std::function<void(QList<MeetingEntry>&)>& change)
{
    const QList<MeetingEntry> previous = m_meetings;
    change(m_meetings);
    onMeetingsAssigned(previous);
    emit meetingsChanged();
}

void AppState::setActiveMeetingId(std::optional<QUuid> value)
{
    // The active meeting id is a plain property: no hook, and an emit only on change.
    const bool changed = !(m_activeMeetingId == value);
    m_activeMeetingId = std::move(value);
    if (changed)
        emit activeMeetingIdChanged();
}

void AppState::setGoogleDriveSync(GoogleDriveSyncConfig value)
{
    const bool changed = !(m_googleDriveSync == value);
    const GoogleDriveSyncConfig previous = m_googleDriveSync;
    m_googleDriveSync = std::move(value);
    // The drive sync settings hook runs with the previous configuration on every assignment.
    onGoogleDriveSyncAssigned(previous);
    if (changed)
        emit googleDriveSyncChanged();
}

void AppState::modifyGoogleDriveSync(const std::function<void(GoogleDriveSyncConfig&)>& change)
{
    const GoogleDriveSyncConfig previous = m_googleDriveSync;
    change(m_googleDriveSync);
    // modifyGoogleDriveSync always emits, unlike setGoogleDriveSync.
    onGoogleDriveSyncAssigned(previous);
    emit googleDriveSyncChanged();
}

void AppState::setGoogleDriveSyncProgress(std::optional<GoogleDriveSyncProgress> value)
{
    const bool changed = !(m_googleDriveSyncProgress == value);
    m_googleDriveSyncProgress = std::move(value);
    // The progress value is cleared with std::nullopt; clearing an already empty value emits
    // nothing.
    if (changed)
        emit googleDriveSyncProgressChanged();
}

void AppState::setGoogleDriveSyncStatusHint(std::optional<QString> value)
{
    const bool changed = !(m_googleDriveSyncStatusHint == value);
    m_googleDriveSyncStatusHint = std::move(value);
    if (changed)
        emit googleDriveSyncStatusHintChanged();
}

void AppState::setGoogleDriveSyncedFiles(QList<GoogleDriveSyncedFile> value)
{
    const bool changed = !(m_googleDriveSyncedFiles == value);
    const QList<GoogleDriveSyncedFile> previous = m_googleDriveSyncedFiles;
    m_googleDriveSyncedFiles = std::move(value);
    // The synced-files hook gets the old list, so it can compare entries.
    onGoogleDriveSyncedFilesAssigned(previous);
    if (changed)
        emit googleDriveSyncedFilesChanged();
}

void AppState::modifyGoogleDriveSyncedFiles(const std::function<void(QList<GoogleDriveSyncedFile>&)>& change)
{
    const QList<GoogleDriveSyncedFile> previous = m_googleDriveSyncedFiles;
    change(m_googleDriveSyncedFiles);
    onGoogleDriveSyncedFilesAssigned(previous);
    emit googleDriveSyncedFilesChanged();
}

void AppState::setGoogleDriveSyncedFolders(QList<GoogleDriveSyncedFolder> value)
{
    const bool changed = !(m_googleDriveSyncedFolders == value);
    const QList<GoogleDriveSyncedFolder> previous = m_googleDriveSyncedFolders;
    m_googleDriveSyncedFolders = std::move(value);
    // The synced-folders hook likewise gets the old list on every assignment.
    onGoogleDriveSyncedFoldersAssigned(previous);
    if (changed)
        emit googleDriveSyncedFoldersChanged();
}

void AppState::modifyGoogleDriveSyncedFolders(const std::function<void(QList<GoogleDriveSyncedFolder>&)>& change)
{
    const QList<GoogleDriveSyncedFolder> previous = m_googleDriveSyncedFolders;
    change(m_googleDriveSyncedFolders);
    onGoogleDriveSyncedFoldersAssigned(previous);
    emit googleDriveSyncedFoldersChanged();
}

// Notes have no hook. Saving to disk is done by the note methods that call modifyNotes, not by
// these setters.
void AppState::setNotes(QList<NoteEntry> value)
{
    const bool changed = !(m_notes == value);
    m_notes = std::move(value);
    if (changed)
        emit notesChanged();
}

// addNote, updateNote, removeNote and loadNotesFromDisk all go through here. It emits notesChanged
// even when the list did not change.
void AppState::modifyNotes(const std::function<void(QList<NoteEntry>&)>& change)
{
    change(m_notes);
    emit notesChanged();
}

void AppState::setActiveNoteId(std::optional<QUuid> value)
{
    // removeNote resets this to std::nullopt when the removed note was the active one.
    const bool changed = !(m_activeNoteId == value);
    m_activeNoteId = std::move(value);
    if (changed)
        emit activeNoteIdChanged();
}

void AppState::setIsNotesTabFocused(bool value)
{
    const bool changed = !(m_isNotesTabFocused == value);
    m_isNotesTabFocused = std::move(value);
    if (changed)
        emit isNotesTabFocusedChanged();
}

void AppState::setTotalWords(qint64 value)
{
    // Word totals are compared exactly; any new count emits.
    const bool changed = !(m_totalWords == value);
    m_totalWords = std::move(value);
    if (changed)
        emit totalWordsChanged();
}

void AppState::setTotalDurationSeconds(double value)
{
    // The duration is compared with == on doubles, so any difference, however small, emits.
    const bool changed = !(m_totalDurationSeconds == value);
    m_totalDurationSeconds = std::move(value);
    if (changed)
        emit totalDurationSecondsChanged();
}

void AppState::setSelectedModelId(QString value)
{
    const bool changed = !(m_selectedModelId == value);
    const QString previous = m_selectedModelId;
    // runSwitch sets this together with the loaded model id once a switch finishes uncancelled.
    m_selectedModelId = std::move(value);
    onSelectedModelIdAssigned(previous);
    if (changed)
        emit selectedModelIdChanged();
}

void AppState::setWaveformStyle(WaveformStyle value)
{
    const bool changed = !(m_waveformStyle == value);
    const WaveformStyle previous = m_waveformStyle;
    m_waveformStyle = std::move(value);
    // The waveform style hook runs even when the style is reassigned unchanged.
    onWaveformStyleAssigned(previous);
    if (changed)
        emit waveformStyleChanged();
}

void AppState::setDictationMode(DictationMode value)
{
    const bool changed = !(m_dictationMode == value);
    const DictationMode previous = m_dictationMode;
    m_dictationMode = std::move(value);
    onDictationModeAssigned(previous);
    if (changed)
        emit dictationModeChanged();
}

void AppState::setColorTheme(ColorTheme value)
{
    const bool changed = !(m_colorTheme == value);
    const ColorTheme previous = m_colorTheme;
    m_colorTheme = std::move(value);
    // The colour theme hook gets the previous theme on every call.
    onColorThemeAssigned(previous);
    if (changed)
        emit colorThemeChanged();
}

void AppState::setAppIconStyle(AppIconStyle value)
{
    const bool changed = !(m_appIconStyle == value);
    const AppIconStyle previous = m_appIconStyle;
    m_appIconStyle = std::move(value);
    onAppIconStyleAssigned(previous);
    if (changed)
        emit appIconStyleChanged();
}

void AppState::setAppIconRevision(qint64 value)
{
    // This counter has no hook; readers watch appIconRevisionChanged.
    const bool changed = !(m_appIconRevision == value);
    m_appIconRevision = std::move(value);
    if (changed)
        emit appIconRevisionChanged();
}

void AppState::setAppearanceMode(AppearanceMode value)
{
    const bool changed = !(m_appearanceMode == value);
    const AppearanceMode previous = m_appearanceMode;
    m_appearanceMode = std::move(value);
    onAppearanceModeAssigned(previous);
    if (changed)
        emit appearanceModeChanged();
}

void AppState::setHotkeyConfig(HotkeyConfig value)
{
    const bool changed = !(m_hotkeyConfig == value);
    const HotkeyConfig previous = m_hotkeyConfig;
    m_hotkeyConfig = std::move(value);
    // The hotkey hook runs with the old configuration, whether or not it changed.
    onHotkeyConfigAssigned(previous);
    if (changed)
        emit hotkeyConfigChanged();
}

void AppState::setHasHotkeyChordConflict(bool value)
{
    const bool changed = !(m_hasHotkeyChordConflict == value);
    // The chord conflict flag only stores and emits; no hook runs.
    m_hasHotkeyChordConflict = std::move(value);
    if (changed)
        emit hasHotkeyChordConflictChanged();
}

void AppState::setDesktopShortcutKeys(std::optional<DesktopShortcutKeys> value)
{
    const bool changed = !(m_desktopShortcutKeys == value);
    m_desktopShortcutKeys = std::move(value);
    if (changed)
        emit desktopShortcutKeysChanged();
}

void AppState::setIsGrammarCorrectionEnabled(bool value)
{
    const bool changed = !(m_isGrammarCorrectionEnabled == value);
    const bool previous = m_isGrammarCorrectionEnabled;
    m_isGrammarCorrectionEnabled = std::move(value);
    // Each bool setting from here down runs its hook with the old bool on every assignment, and
    // emits only on a flip.
    onIsGrammarCorrectionEnabledAssigned(previous);
    if (changed)
        emit isGrammarCorrectionEnabledChanged();
}

void AppState::setIsTextNormalizationEnabled(bool value)
{
    const bool changed = !(m_isTextNormalizationEnabled == value);
    const bool previous = m_isTextNormalizationEnabled;
    m_isTextNormalizationEnabled = std::move(value);
    onIsTextNormalizationEnabledAssigned(previous);
    if (changed)
        emit isTextNormalizationEnabledChanged();
}

void AppState::setRetainDictationAudio(bool value)
{
    const bool changed = !(m_retainDictationAudio == value);
    const bool previous = m_retainDictationAudio;
    m_retainDictationAudio = std::move(value);
    onRetainDictationAudioAssigned(previous);
    if (changed)
        emit retainDictationAudioChanged();
}

void AppState::setIsAutoFormatEnabled(bool value)
{
    const bool changed = !(m_isAutoFormatEnabled == value);
    const bool previous = m_isAutoFormatEnabled;
    m_isAutoFormatEnabled = std::move(value);
    onIsAutoFormatEnabledAssigned(previous);
    if (changed)
        emit isAutoFormatEnabledChanged();
}

// The formatting provider id is stored as given; this setter does no check against known
// providers.
void AppState::setSelectedFormattingProviderId(QString value)
{
    const bool changed = !(m_selectedFormattingProviderId == value);
    const QString previous = m_selectedFormattingProviderId;
    m_selectedFormattingProviderId = std::move(value);
    onSelectedFormattingProviderIdAssigned(previous);
    if (changed)
        emit selectedFormattingProviderIdChanged();
}

void AppState::setIsMeetingDetectionEnabled(bool value)
{
    const bool changed = !(m_isMeetingDetectionEnabled == value);
    const bool previous = m_isMeetingDetectionEnabled;
    m_isMeetingDetectionEnabled = std::move(value);
    onIsMeetingDetectionEnabledAssigned(previous);
    if (changed)
        emit isMeetingDetectionEnabledChanged();
}

void AppState::setIsTelemetryEnabled(bool value)
{
    const bool changed = !(m_isTelemetryEnabled == value);
    const bool previous = m_isTelemetryEnabled;
    m_isTelemetryEnabled = std::move(value);
    onIsTelemetryEnabledAssigned(previous);
    if (changed)
        emit isTelemetryEnabledChanged();
}

void AppState::setHasCompletedOnboarding(bool value)
{
    const bool changed = !(m_hasCompletedOnboarding == value);
    const bool previous = m_hasCompletedOnboarding;
    m_hasCompletedOnboarding = std::move(value);
    onHasCompletedOnboardingAssigned(previous);
    if (changed)
        emit hasCompletedOnboardingChanged();
}

// The hook runs even when the same version is stored again.
void AppState::setLastSeenWhatsNewVersion(std::optional<QString> value)
{
    const bool changed = !(m_lastSeenWhatsNewVersion == value);
    const std::optional<QString> previous = m_lastSeenWhatsNewVersion;
    m_lastSeenWhatsNewVersion = std::move(value);
    onLastSeenWhatsNewVersionAssigned(previous);
    if (changed)
        emit lastSeenWhatsNewVersionChanged();
}

void AppState::setShowWhatsNew(bool value)
{
    // Setting true while already true emits nothing. A reader that waits for the signal sees a
    // second request only if the flag went back to false in between.
    const bool changed = !(m_showWhatsNew == value);
    m_showWhatsNew = std::move(value);
    if (changed)
        emit showWhatsNewChanged();
}

void AppState::setShowReviewPrompt(bool value)
{
    const bool changed = !(m_showReviewPrompt == value);
    m_showReviewPrompt = std::move(value);
    if (changed)
        emit showReviewPromptChanged();
}

void AppState::setLastReviewPromptDate(std::optional<QDateTime> value)
{
    const bool changed = !(m_lastReviewPromptDate == value);
    const std::optional<QDateTime> previous = m_lastReviewPromptDate;
    m_lastReviewPromptDate = std::move(value);
    // The review prompt date hook gets the previous date, or std::nullopt if there was none.
    onLastReviewPromptDateAssigned(previous);
    if (changed)
        emit lastReviewPromptDateChanged();
}

void AppState::setLastReviewSubmittedDate(std::optional<QDateTime> value)
{
    const bool changed = !(m_lastReviewSubmittedDate == value);
    const std::optional<QDateTime> previous = m_lastReviewSubmittedDate;
    m_lastReviewSubmittedDate = std::move(value);
    onLastReviewSubmittedDateAssigned(previous);
    if (changed)
        emit lastReviewSubmittedDateChanged();
}

void AppState::setReviewCardDismissed(bool value)
{
    const bool changed = !(m_reviewCardDismissed == value);
    const bool previous = m_reviewCardDismissed;
    m_reviewCardDismissed = std::move(value);
    // Dismissal is a stored bool with a hook, like the settings above.
    onReviewCardDismissedAssigned(previous);
    if (changed)
        emit reviewCardDismissedChanged();
}

void AppState::setSelectedLanguage(QString value)
{
    const bool changed = !(m_selectedLanguage == value);
    const QString previous = m_selectedLanguage;
    m_selectedLanguage = std::move(value);
    // autoSwitchModelForLanguage reads m_selectedLanguage, so the value is already stored by the
    // time the hook runs.
    onSelectedLanguageAssigned(previous);
    if (changed)
        emit selectedLanguageChanged();
}

void AppState::setSummarizationProvider(QString value)
{
    const bool changed = !(m_summarizationProvider == value);
    const QString previous = m_summarizationProvider;
    m_summarizationProvider = std::move(value);
    onSummarizationProviderAssigned(previous);
    if (changed)
        emit summarizationProviderChanged();
}

void AppState::setSummarizationModel(QString value)
{
    const bool changed = !(m_summarizationModel == value);
    const QString previous = m_summarizationModel;
    m_summarizationModel = std::move(value);
    onSummarizationModelAssigned(previous);
    if (changed)
        emit summarizationModelChanged();
}

void AppState::setOllamaHost(QString value)
{
    const bool changed = !(m_ollamaHost == value);
    const QString previous = m_ollamaHost;
    m_ollamaHost = std::move(value);
    // The Ollama host string is stored as given; the hook gets the old host.
    onOllamaHostAssigned(previous);
    if (changed)
        emit ollamaHostChanged();
}

void AppState::setSummaryDirectoryBookmark(std::optional<QByteArray> value)
{
    const bool changed = !(m_summaryDirectoryBookmark == value);
    const std::optional<QByteArray> previous = m_summaryDirectoryBookmark;
    m_summaryDirectoryBookmark = std::move(value);
    // The bookmark bytes are compared whole. An equal bookmark still runs the hook but does not
    // emit.
    onSummaryDirectoryBookmarkAssigned(previous);
    if (changed)
        emit summaryDirectoryBookmarkChanged();
}

void AppState::setShouldNavigateToSettings(bool value)
{
    // Each navigation flag below emits only on a flip. Setting true twice in a row signals once,
    // so a second request needs a reset to false first.
    const bool changed = !(m_shouldNavigateToSettings == value);
    m_shouldNavigateToSettings = std::move(value);
    if (changed)
        emit shouldNavigateToSettingsChanged();
}

void AppState::setShouldNavigateToFeedback(bool value)
{
    const bool changed = !(m_shouldNavigateToFeedback == value);
    m_shouldNavigateToFeedback = std::move(value);
    if (changed)
        emit shouldNavigateToFeedbackChanged();
}

void AppState::setShouldNavigateToHistory(bool value)
{
    const bool changed = !(m_shouldNavigateToHistory == value);
    m_shouldNavigateToHistory = std::move(value);
    if (changed)
        emit shouldNavigateToHistoryChanged();
}

void AppState::setShouldNavigateToMeetings(bool value)
{
    const bool changed = !(m_shouldNavigateToMeetings == value);
    m_shouldNavigateToMeetings = std::move(value);
    if (changed)
        emit shouldNavigateToMeetingsChanged();
}

void AppState::setShouldNavigateToTranscribe(bool value)
{
    const bool changed = !(m_shouldNavigateToTranscribe == value);
    m_shouldNavigateToTranscribe = std::move(value);
    if (changed)
        emit shouldNavigateToTranscribeChanged();
}

void AppState::setShouldNavigateToNotes(bool value)
{
    const bool changed = !(m_shouldNavigateToNotes == value);
    m_shouldNavigateToNotes = std::move(value);
    if (changed)
        emit shouldNavigateToNotesChanged();
}

void AppState::setShouldShowMeetingConsent(bool value)
{
    const bool changed = !(m_shouldShowMeetingConsent == value);
    m_shouldShowMeetingConsent = std::move(value);
    if (changed)
        emit shouldShowMeetingConsentChanged();
}

void AppState::setShowNotificationPermissionAlert(bool value)
{
    const bool changed = !(m_showNotificationPermissionAlert == value);
    m_showNotificationPermissionAlert = std::move(value);
    if (changed)
        emit showNotificationPermissionAlertChanged();
}

void AppState::setShowCommandPalette(bool value)
{
    const bool changed = !(m_showCommandPalette == value);
    m_showCommandPalette = std::move(value);
    if (changed)
        emit showCommandPaletteChanged();
}

void AppState::setPendingMeetingFocus(std::optional<QUuid> value)
{
    // The pending focus ids behave the same way: the same id assigned again emits nothing.
    const bool changed = !(m_pendingMeetingFocus == value);
    m_pendingMeetingFocus = std::move(value);
    if (changed)
        emit pendingMeetingFocusChanged();
}

void AppState::setPendingFileTranscriptionFocus(std::optional<QUuid> value)
{
    const bool changed = !(m_pendingFileTranscriptionFocus == value);
    m_pendingFileTranscriptionFocus = std::move(value);
    if (changed)
        emit pendingFileTranscriptionFocusChanged();
}

void AppState::setPendingSettingsFocus(std::optional<SettingsFocus> value)
{
    // The settings focus is compared as a whole optional, so std::nullopt and a set value always
    // differ.
    const bool changed = !(m_pendingSettingsFocus == value);
    m_pendingSettingsFocus = std::move(value);
    if (changed)
        emit pendingSettingsFocusChanged();
}

void AppState::setUpdateStatus(UpdateStatus value)
{
    // Update status and the related version fields have no hooks; they only store and emit.
    const bool changed = !(m_updateStatus == value);
    m_updateStatus = std::move(value);
    if (changed)
        emit updateStatusChanged();
}

void AppState::setUpdateAvailableVersion(std::optional<QString> value)
{
    const bool changed = !(m_updateAvailableVersion == value);
    m_updateAvailableVersion = std::move(value);
    if (changed)
        emit updateAvailableVersionChanged();
}

void AppState::setIsUpdateStagedForInstall(bool value)
{
    // The staged flag emits only when it flips.
    const bool changed = !(m_isUpdateStagedForInstall == value);
    m_isUpdateStagedForInstall = std::move(value);
    if (changed)
        emit isUpdateStagedForInstallChanged();
}

void AppState::setUpdateStagedVersion(std::optional<QString> value)
{
    const bool changed = !(m_updateStagedVersion == value);
    m_updateStagedVersion = std::move(value);
    if (changed)
        emit updateStagedVersionChanged();
}

// Every call clears the subject and provider, even when the text is unchanged.
// setDictationFailureNotice and setMissingKeyNotice set them after calling this; in the other
// order they would be wiped.
void AppState::setLastError(std::optional<QString> value)
{
    const bool changed = !(m_lastError == value);
    m_lastError = std::move(value);
    // Once the subject is none, no later retireNotice call matches this message, so a plain error
    // stays until it is replaced or cleared.
    m_lastErrorSubject = NoticeSubject::none;
    m_lastErrorProvider.reset();
    if (changed)
        emit lastErrorChanged();
}
