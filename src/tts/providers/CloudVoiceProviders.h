#pragma once

#include "tts/TTSProvider.h"
#include "tts/providers/TTSCloudContext.h"
#include "tts/providers/TTSHttp.h"

#include <memory>

// The four cloud voice services. Each reads its key on every call, on a
// worker, and goes on once it is there: no key sends nothing (an empty or
// fixed voice list, a synthesis that fails with missingAPIKey). Main thread.

class CartesiaTTSProvider : public TTSProvider {
public:
    explicit CartesiaTTSProvider(TTSCloudContext context) : m_context(std::move(context)) {}
    TTSProviderID id() const override { return TTSProviderID::cartesia; }
    QFuture<QList<TTSVoice>> voices() override;
    TTSAudioFormat outputFormat(const TTSRequest& request) const override;
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override;

    // The wrapped ({"data": [...]}) or bare list; nothing when neither.
    static std::optional<QList<TTSVoice>> parseVoices(const QByteArray& body);

private:
    TTSCloudContext m_context;
    std::shared_ptr<TTSVoiceListCache> m_cache = std::make_shared<TTSVoiceListCache>();
};

class DeepgramAuraProvider : public TTSProvider {
public:
    explicit DeepgramAuraProvider(TTSCloudContext context) : m_context(std::move(context)) {}
    TTSProviderID id() const override { return TTSProviderID::deepgram; }
    QFuture<QList<TTSVoice>> voices() override;
    TTSAudioFormat outputFormat(const TTSRequest& request) const override;
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override;
    static QList<TTSVoice> staticVoices();

private:
    TTSCloudContext m_context;
};

class ElevenLabsTTSProvider : public TTSProvider {
public:
    explicit ElevenLabsTTSProvider(TTSCloudContext context) : m_context(std::move(context)) {}
    TTSProviderID id() const override { return TTSProviderID::elevenLabs; }
    QFuture<QList<TTSVoice>> voices() override;
    TTSAudioFormat outputFormat(const TTSRequest&) const override { return TTSAudioFormat::mp3; }
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override;

    // The voices of a v1 or v2 list body; nothing when it does not decode.
    static std::optional<QList<TTSVoice>> parseVoices(const QByteArray& body);
    // The speed the service accepts: 0.7 to 1.2.
    static double serviceSpeed(double speed);

private:
    TTSCloudContext m_context;
    std::shared_ptr<TTSVoiceListCache> m_cache = std::make_shared<TTSVoiceListCache>();
};

class GroqPlayAIProvider : public TTSProvider {
public:
    explicit GroqPlayAIProvider(TTSCloudContext context) : m_context(std::move(context)) {}
    TTSProviderID id() const override { return TTSProviderID::groq; }
    QFuture<QList<TTSVoice>> voices() override;
    TTSAudioFormat outputFormat(const TTSRequest&) const override { return TTSAudioFormat::wav; }
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override;
    static QList<TTSVoice> staticVoices();

private:
    TTSCloudContext m_context;
};
