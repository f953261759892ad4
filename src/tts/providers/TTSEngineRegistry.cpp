#include "tts/providers/TTSEngineRegistry.h"

#include "tts/providers/SystemVoiceProvider.h"

TTSEngineRegistry& TTSEngineRegistry::shared()
{
    static TTSEngineRegistry registry;
    return registry;
}

std::shared_ptr<TTSProvider> TTSEngineRegistry::provider(TTSProviderID id)
{
    QMutexLocker locker(&m_lock);
    if (const auto it = m_providers.find(int(id)); it != m_providers.end())
        return *it;
    if (id == TTSProviderID::system) {
        // The system voice lives as long as the process; the registry only lends it.
        std::shared_ptr<TTSProvider> system(&SystemVoiceProvider::shared(), [](TTSProvider*) {});
        m_providers.insert(int(id), system);
        return system;
    }
    return nullptr;
}

void TTSEngineRegistry::setProvider(TTSProviderID id, std::shared_ptr<TTSProvider> provider)
{
    QMutexLocker locker(&m_lock);
    m_providers.insert(int(id), std::move(provider));
}
