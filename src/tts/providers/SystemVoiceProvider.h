#pragma once

#include "tts/TTSProvider.h"
#include "tts/providers/EspeakEngine.h"

#include <QAudioDevice>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;

// The on-device voice, spoken straight to the audio output. One utterance at
// a time: a new request ends the stream of the one before (without a finished
// event) and silences it at once. eSpeak synthesises ahead on its worker; the
// audio is fed to a QAudioSink and each word's span is released when the sink
// has played up to the word. Lives on the main thread.
class SystemVoiceProvider : public QObject, public TTSProvider {
    Q_OBJECT
public:
    static SystemVoiceProvider& shared();
    explicit SystemVoiceProvider(QObject* parent = nullptr);
    ~SystemVoiceProvider() override;

    TTSProviderID id() const override { return TTSProviderID::system; }
    // Listed once per process.
    QFuture<QList<TTSVoice>> voices() override;
    // Speaks text, voice id and speed of the request; its format is ignored.
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override;

    // Ends the current stream without a finished event and silences the output.
    void stop();
    // Plays on to the start of the next word, then holds the output; no
    // events arrive while paused.
    void pause();
    void resume();
    bool isSpeaking() const { return m_current != nullptr; }
    bool isPaused() const;

    // The voice of the system's locale, else American English.
    static TTSVoice staticDefaultVoice();

    // Takes effect from the next utterance.
    void setOutputDevice(const QAudioDevice& device) { m_device = device; }

private:
    struct Utterance;

    void pump();
    void finishCurrent();
    void release(Utterance& utterance, qint64 playedBytes, bool all);
    // The one sink of the output device, kept between utterances: Qt's
    // PulseAudio sink may still call into a sink from the sound server's
    // thread after it was deleted, so sinks are not made and dropped per
    // utterance.
    QAudioSink& outputSink();

    std::unique_ptr<Utterance> m_current;
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QAudioDevice m_sinkDevice;
    QTimer m_pump;
};
