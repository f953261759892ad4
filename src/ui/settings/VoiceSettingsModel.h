#pragma once

#include "tts/playback/TTSDefaults.h"
#include "tts/records/TTSVoice.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class AppState;
class TTSVoicePickerViewModel;

// The TEXT-TO-SPEECH card: the default voice with a spoken sample, the
// default speed and export format, the audio cache's use with "Clear cache",
// and the way to the Speech tab where cloud voices get their keys. Every
// change goes through the speech services' own preferences.
class VoiceSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* picker READ picker CONSTANT)
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(QVariantList formats READ formats CONSTANT)
    Q_PROPERTY(QString format READ format NOTIFY formatChanged)
    Q_PROPERTY(QString cacheText READ cacheText NOTIFY cacheChanged)
    Q_PROPERTY(QString voiceName READ voiceName NOTIFY voiceChanged)

public:
    static inline const QString previewText = QStringLiteral("Hello! This is how I sound when I'm reading your notes.");

    VoiceSettingsModel(AppState& state, TTSSettingsTarget target, QObject* parent = nullptr);

    QObject* picker() const;
    static QVariantList speeds();
    // The stored speed; 1.0 for none or one of 0 or less.
    double speed() const;
    static QVariantList formats();
    QString format() const;
    QString cacheText() const;
    const TTSVoice& voice() const { return m_voice; }
    QString voiceName() const { return m_voice.displayName; }

    Q_INVOKABLE void chooseSpeed(double speed);
    Q_INVOKABLE void chooseFormat(const QString& raw);
    Q_INVOKABLE void preview();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void openSpeech();

signals:
    void speedChanged();
    void formatChanged();
    void cacheChanged();
    void voiceChanged();

private:
    void chooseVoice(const TTSVoice& voice);
    // Shows the stored default voice once its provider has listed its voices.
    void syncVoiceFromDefaults();
    void showVoice(const TTSVoice& voice);
    qint64 cacheMaxBytes() const;

    QPointer<AppState> m_state;
    TTSSettingsTarget m_target;
    TTSVoicePickerViewModel* m_picker;  // owned through the Qt parent
    TTSVoice m_voice;
    qint64 m_cacheBytes = 0;
};
