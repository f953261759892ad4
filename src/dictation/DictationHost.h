#pragma once

#include "base/records/StateEnums.h"
#include "base/records/TranscriptionEntry.h"
#include "dictation/records/HotkeyConfig.h"
#include "models/records/ModelSetupState.h"

#include <QList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

struct PersonalDictionary;

// What the dictation controller reads and writes of the central state. The
// app's adapter forwards to AppState; tests keep the values in memory. Main
// thread only.
class DictationHost {
public:
    virtual ~DictationHost() = default;

    virtual DictationState dictationState() const = 0;
    virtual void setDictationState(DictationState state) = 0;
    virtual void setLastError(const QString& text) = 0;

    virtual HotkeyConfig hotkeyConfig() const = 0;
    virtual void setHotkeyChordConflict(bool conflict) = 0;
    // Set by the controller; the host calls it after the stored shortcuts changed.
    std::function<void()> onHotkeyConfigChanged;
    // Set by the controller; called with true while a shortcut field records.
    std::function<void(bool)> onHotkeyCaptureActiveChanged;

    virtual ModelSetupState modelSetupState() const = 0;
    virtual QString selectedLanguage() const = 0;
    virtual QString selectedModelId() const = 0;
    virtual bool isGrammarCorrectionEnabled() const = 0;
    virtual bool retainDictationAudio() const = 0;
    virtual bool isTextNormalizationEnabled() const = 0;
    virtual bool isAutoFormatEnabled() const = 0;

    virtual const PersonalDictionary& personalDictionary() const = 0;
    // Recogniser prompt tokens made from the dictionary; cleared by the host
    // when the dictionary is saved.
    virtual std::optional<QList<int>> cachedPromptTokens() const = 0;
    virtual void setCachedPromptTokens(const std::optional<QList<int>>& tokens) = 0;

    // The note open on the notes page while that page is in front.
    virtual std::optional<QUuid> focusedNoteId() const = 0;
    // Appends the dictated text to the note; false when the note is gone.
    virtual bool appendToNote(const QUuid& noteId, const QString& text, double durationSeconds) = 0;
    virtual void addTranscription(const TranscriptionEntry& entry) = 0;
    // A dictation's recording was kept in the audio history.
    virtual void bumpDictationAudioStorageVersion() = 0;
    // A dictation's recording could not be written (`reason`): it is lost.
    virtual void dictationAudioNotKept(const QString& reason) = 0;

    // Sends a usage event when the user allows analytics; does nothing otherwise.
    virtual void captureEvent(const QString& name, const QVariantMap& properties) = 0;
};
