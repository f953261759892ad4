#pragma once

#include "tts/records/TTSVoice.h"
#include "tts/ui/SpeechSettingsLink.h"

#include <QObject>
#include <QVariantList>

class TTSTelemetry;
class TTSVoiceCatalog;

// The voice menu: one section per provider with its voices, or a loading,
// missing-key, key-unanswered or load-failed row; a checkmark on the chosen voice's id.
class TTSVoicePickerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString faceText READ faceText NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList menuRows READ menuRows NOTIFY changed)
public:
    TTSVoicePickerViewModel(TTSVoiceCatalog& catalog, const TTSTelemetry* telemetry, SpeechSettingsLink settings,
                            bool showUnavailable = true, QObject* parent = nullptr);

    const TTSVoice& selection() const { return m_selection; }
    void setSelection(const TTSVoice& voice);
    QString faceText() const { return m_selection.displayName; }
    // [{title, rows: [{kind: voice|loading|missingKey|keyUnanswered|loadFailed, text, checked, provider, id}]}]
    QVariantList sections() const;
    // The sections as one list for the menu: a "header" row with each title, then its rows.
    QVariantList menuRows() const;

    Q_INVOKABLE void warmAll();
    // A voice row: reports the change, then selects the voice.
    Q_INVOKABLE void choose(const QString& provider, const QString& id);
    Q_INVOKABLE void openSpeechSettings();

    // "Name · English (US) · Enhanced": the language only for system voices.
    static QString composedVoiceLabel(const TTSVoice& voice);
    // "en-US" reads "English (US)"; a code without a region the language alone.
    static QString localizedLanguageName(const QString& code);

signals:
    void changed();
    // The user picked a voice (not emitted by setSelection).
    void chosen(const TTSVoice& voice);

private:
    TTSVoiceCatalog& m_catalog;
    const TTSTelemetry* m_telemetry;
    SpeechSettingsLink m_settings;
    bool m_showUnavailable;
    TTSVoice m_selection;
};
