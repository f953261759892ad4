#pragma once

#include "dictation/DictationHost.h"

#include <QObject>
#include <QPointer>

class AppState;

// The dictation controller's view of the central state: reads and writes go
// straight to AppState, and its shortcut notices reach the controller.
class AppStateDictationHost final : public QObject, public DictationHost {
    Q_OBJECT
public:
    // Sends a usage event; the app passes its analytics client. Events are
    // dropped while it is unset or analytics are off.
    using EventSink = std::function<void(const QString& name, const QVariantMap& properties)>;

    explicit AppStateDictationHost(AppState& state, EventSink events = {}, QObject* parent = nullptr);

    DictationState dictationState() const override;
    void setDictationState(DictationState state) override;
    void setLastError(const QString& text) override;
    HotkeyConfig hotkeyConfig() const override;
    void setHotkeyChordConflict(bool conflict) override;
    ModelSetupState modelSetupState() const override;
    QString selectedLanguage() const override;
    QString selectedModelId() const override;
    bool isGrammarCorrectionEnabled() const override;
    bool retainDictationAudio() const override;
    bool isTextNormalizationEnabled() const override;
    bool isAutoFormatEnabled() const override;
    const PersonalDictionary& personalDictionary() const override;
    std::optional<QList<int>> cachedPromptTokens() const override;
    void setCachedPromptTokens(const std::optional<QList<int>>& tokens) override;
    std::optional<QUuid> focusedNoteId() const override;
    bool appendToNote(const QUuid& noteId, const QString& text, double durationSeconds) override;
    void addTranscription(const TranscriptionEntry& entry) override;
    void bumpDictationAudioStorageVersion() override;
    void dictationAudioNotKept(const QString& reason) override;
    void captureEvent(const QString& name, const QVariantMap& properties) override;

private:
    AppState& state_;
    EventSink events_;
};
