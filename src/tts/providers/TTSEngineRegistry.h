#pragma once

#include "tts/TTSProvider.h"

#include <QHash>
#include <QMutex>

#include <functional>
#include <memory>

// Hands out one long-lived provider per back end. The system voice is always
// there; cloud providers are registered by the app (tests register scripted
// ones). Safe from any thread.
class TTSEngineRegistry {
public:
    static TTSEngineRegistry& shared();

    // Nothing for a back end that has no provider registered.
    std::shared_ptr<TTSProvider> provider(TTSProviderID id);
    void setProvider(TTSProviderID id, std::shared_ptr<TTSProvider> provider);

private:
    QMutex m_lock;
    QHash<int, std::shared_ptr<TTSProvider>> m_providers;
};
