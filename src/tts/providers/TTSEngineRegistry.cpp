/*
 * Keeps one provider per id in a mutex-guarded hash. provider() returns a stored entry, lends the
 * process-wide system voice, or builds a cloud provider from the cloud context;
 * availableProviderIDs() copies the context under the lock and checks keys outside it.
 */
#include "tts/providers/TTSEngineRegistry.h"

#include "tts/providers/CloudVoiceProviders.h"
#include "tts/providers/SystemVoiceProvider.h"

TTSEngineRegistry& TTSEngineRegistry::shared()
{
    static TTSEngineRegistry registry;
    return registry;
}

std::shared_ptr<TTSProvider> TTSEngineRegistry::provider(TTSProviderID id)
{
    QMutexLocker locker(&m_lock);
    // Any stored entry, including one put there by setProvider, is returned as is and never
    // rebuilt.
    if (const auto it = m_providers.find(int(id)); it != m_providers.end())
        return *it;
    if (id == TTSProviderID::system) {
        // The system voice lives as long as the process; the registry only lends it.
        std::shared_ptr<TTSProvider> system(&SystemVoiceProvider::shared(), [](TTSProvider*) {});
        m_providers.insert(int(id), system);
        return system;
    }
    // Nothing is stored here, so a call after setCloudContext still builds the provider.
    if (!m_context)
        return nullptr;
    std::shared_ptr<TTSProvider> built;
    // Building under the lock means two threads asking for one id get the same provider.
    switch (id) {
    case TTSProviderID::cartesia: built = std::make_shared<CartesiaTTSProvider>(*m_context); break;
    case TTSProviderID::deepgram: built = std::make_shared<DeepgramAuraProvider>(*m_context); break;
    case TTSProviderID::elevenLabs: built = std::make_shared<ElevenLabsTTSProvider>(*m_context); break;
    case TTSProviderID::groq: built = std::make_shared<GroqPlayAIProvider>(*m_context); break;
    case TTSProviderID::system: break;
    }
    m_providers.insert(int(id), built);
    return built;
}

void TTSEngineRegistry::setCloudContext(TTSCloudContext context)
{
    QMutexLocker locker(&m_lock);
    m_context = std::move(context);
}

QList<TTSProviderID> TTSEngineRegistry::availableProviderIDs() const
{
    std::optional<TTSCloudContext> context;
    {
        QMutexLocker locker(&m_lock);
        // The key checks run after the lock is released, since hasKey may fall back to a lookup
        // that waits on the keyring.
        context = m_context;
    }
    QList<TTSProviderID> ids;
    for (const TTSProviderID id : TTSProviderIDs::all()) {
        if (id == TTSProviderID::system || (context && context->hasKey(id)))
            ids.append(id);
    }
    return ids;
}

void TTSEngineRegistry::setProvider(TTSProviderID id, std::shared_ptr<TTSProvider> provider)
{
    QMutexLocker locker(&m_lock);
    m_providers.insert(int(id), std::move(provider));
}
