#pragma once

#include "api/APIServices.h"

#include <functional>

class ModelManaging;
class TTSEngineRegistry;
class TTSPlaybackController;
class TTSVoiceCatalog;

// The API's one way into the app's speech services. Each forwards to the
// app: recognition to the model manager (no prompt tokens: the personal
// dictionary does not bias API requests) and the grammar corrector, voices
// and synthesis to the text-to-speech engines, playback to the app's player.

class LiveTranscriptionAdapter : public APITranscriptionService {
public:
    explicit LiveTranscriptionAdapter(ModelManaging& models) : m_models(models) {}
    QCoro::Task<QString> transcribe(std::vector<float> audio, std::optional<QString> language,
                                    bool applyGrammarCorrection,
                                    std::shared_ptr<APIWork::Cancellation> cancellation) override;

private:
    ModelManaging& m_models;
};

class LiveCatalogAdapter : public APICatalog {
public:
    // The catalogue is reached on first use, so building the API early
    // does not create the app's shared speech objects before their set-up.
    LiveCatalogAdapter(ModelManaging& models, std::function<TTSVoiceCatalog&()> voices, TTSEngineRegistry& registry)
        : m_models(models), m_voices(std::move(voices)), m_registry(registry)
    {
    }
    QCoro::Task<QList<TTSVoice>> voices() override;
    QCoro::Task<QList<APIModelDTO>> sttModels() override;
    // Decoded from memory: an upload is never written to disk.
    std::vector<float> decodeAudio(QByteArray data, std::optional<QString> filename,
                                   const std::atomic<bool>& stop) override;
    std::vector<float> decodeAudioFile(FileDescriptor file, QString path, const std::atomic<bool>& stop) override;

private:
    ModelManaging& m_models;
    std::function<TTSVoiceCatalog&()> m_voices;
    TTSEngineRegistry& m_registry;
};

class LiveSpeechAdapter : public APISpeechService {
public:
    explicit LiveSpeechAdapter(TTSEngineRegistry& registry) : m_registry(registry) {}
    QCoro::Task<SynthesizedAudio> synthesize(QString text, TTSVoice voice, double speed, TTSAudioFormat format) override;
    // The system voice's WAV streams; everything else comes whole.
    QCoro::Task<SynthesizedAudio> synthesizeStreamed(QString text, TTSVoice voice, double speed,
                                                     TTSAudioFormat format) override;

    static QString mediaType(TTSAudioFormat format);

private:
    TTSEngineRegistry& m_registry;
};

class LiveSpeechPlayback : public APISpeechPlayback {
public:
    explicit LiveSpeechPlayback(std::function<TTSPlaybackController&()> player) : m_player(std::move(player)) {}
    QCoro::Task<void> play(QString text, std::optional<TTSVoice> voice) override;
    QCoro::Task<void> stop() override;

    // The first non-empty line, trimmed of spaces and tabs, at most 60
    // characters and an ellipsis.
    static QString dockTitle(const QString& text);

private:
    std::function<TTSPlaybackController&()> m_player;
};
