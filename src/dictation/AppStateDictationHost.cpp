/*
 * Exposes AppState to the dictation code. Most getters and setters forward straight to the state,
 * and AppState signals are relayed to optional callbacks. A few methods add logic: appending to a
 * note, bumping the audio storage version and keeping the notice about an unsaved recording under
 * one key. Telemetry events reach the injected sink only while telemetry is on, tagged with the
 * platform.
 */
#include "dictation/AppStateDictationHost.h"

#include "app/AppState.h"

#include <algorithm>

namespace {

// This is the single key shared by the not-kept notice and the three places that drop it.
const QString kRecordingKey = QStringLiteral("dictation-recording");

}  // namespace

AppStateDictationHost::AppStateDictationHost(AppState& state, EventSink events, QObject* parent)
    : QObject(parent), state_(state), events_(std::move(events))
{
    // Each relay checks that its callback is set, so signals that arrive before the callbacks are
    // installed are ignored.
    connect(&state_, &AppState::hotkeyConfigChanged, this, [this] {
        if (onHotkeyConfigChanged)
            onHotkeyConfigChanged();
    });
    connect(&state_, &AppState::hotkeyCaptureActiveChanged, this, [this](bool active) {
        if (onHotkeyCaptureActiveChanged)
            onHotkeyCaptureActiveChanged(active);
    });
    // Once no recording is kept, none will be kept again to end the telling.
    connect(&state_, &AppState::retainDictationAudioChanged, this, [this] {
        if (!state_.retainDictationAudio())
            state_.unsavedChanges().drop(kRecordingKey);
    });
}

DictationState AppStateDictationHost::dictationState() const { return state_.dictationState(); }
void AppStateDictationHost::setDictationState(DictationState state) { state_.setDictationState(state); }
// A later dictation that succeeds takes a dictation's failure off Home.
void AppStateDictationHost::setLastError(const QString& text) { state_.setDictationFailureNotice(text); }
HotkeyConfig AppStateDictationHost::hotkeyConfig() const { return state_.hotkeyConfig(); }
void AppStateDictationHost::setHotkeyChordConflict(bool conflict) { state_.setHasHotkeyChordConflict(conflict); }
ModelSetupState AppStateDictationHost::modelSetupState() const { return state_.modelSetupState(); }
QString AppStateDictationHost::selectedLanguage() const { return state_.selectedLanguage(); }
QString AppStateDictationHost::selectedModelId() const { return state_.selectedModelId(); }
bool AppStateDictationHost::isGrammarCorrectionEnabled() const { return state_.isGrammarCorrectionEnabled(); }
bool AppStateDictationHost::retainDictationAudio() const { return state_.retainDictationAudio(); }
bool AppStateDictationHost::isTextNormalizationEnabled() const { return state_.isTextNormalizationEnabled(); }
bool AppStateDictationHost::isAutoFormatEnabled() const { return state_.isAutoFormatEnabled(); }
const PersonalDictionary& AppStateDictationHost::personalDictionary() const { return state_.personalDictionary(); }
std::optional<QList<int>> AppStateDictationHost::cachedPromptTokens() const { return state_.cachedPromptTokens(); }

void AppStateDictationHost::setCachedPromptTokens(const std::optional<QList<int>>& tokens)
{
    state_.setCachedPromptTokens(tokens);
}

std::optional<QUuid> AppStateDictationHost::focusedNoteId() const
{
    // A note counts as focused only while the Notes tab has focus; otherwise nothing is returned,
    // even when a note is active.
    if (!state_.isNotesTabFocused())
        return std::nullopt;
    return state_.activeNoteId();
}

bool AppStateDictationHost::appendToNote(const QUuid& noteId, const QString& text, double durationSeconds)
{
    const auto& notes = state_.notes();
    // An unknown id returns false and leaves the notes unchanged.
    if (std::none_of(notes.begin(), notes.end(), [&](const NoteEntry& note) { return note.id == noteId; }))
        return false;
    state_.updateNote(noteId, [&](NoteEntry& note) {
        // Adds one space only when the note already has text, so "" plus "hi" gives "hi" and
        // "hello" plus "hi" gives "hello hi". The duration is added, the update time refreshed,
        // and a note still titled "Untitled Note" gets an automatic title.
        const QString separator = note.rawText.isEmpty() ? QString() : QStringLiteral(" ");
        note.rawText += separator + text;
        note.totalDurationSeconds += durationSeconds;
        note.updatedAt = QDateTime::currentDateTime();
        if (note.title == QLatin1String("Untitled Note"))
            note.autoTitle();
    });
    return true;
}

void AppStateDictationHost::addTranscription(const TranscriptionEntry& entry) { state_.addTranscription(entry); }

void AppStateDictationHost::bumpDictationAudioStorageVersion()
{
    state_.setDictationAudioStorageVersion(state_.dictationAudioStorageVersion() + 1);
    // A recording kept again: the user no longer needs to hear of an earlier one lost.
    state_.unsavedChanges().drop(kRecordingKey);
}

void AppStateDictationHost::dictationAudioNotKept(const QString& reason)
{
    // Recorded under kRecordingKey with a fixed description and the given reason; a later kept
    // recording, or turning retention off, drops it.
    state_.unsavedChanges().notKept(kRecordingKey, QStringLiteral("the recording of a dictation"), reason);
}

void AppStateDictationHost::captureEvent(const QString& name, const QVariantMap& properties)
{
    // Nothing is sent when no sink was given or telemetry is off.
    if (!events_ || !state_.isTelemetryEnabled())
        return;
    QVariantMap withPlatform = properties;
    // Every event carries platform "linux", which replaces any "platform" the caller passed.
    withPlatform.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    events_(name, withPlatform);
}
