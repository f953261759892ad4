#pragma once

#include "tts/TTSProvider.h"
#include "tts/providers/TTSCloudContext.h"

#include <QHash>
#include <QMutex>

#include <functional>
#include <memory>

// Hands out one long-lived provider per back end, built on first demand:
// the system voice, and the cloud services over the cloud context the app
// gives (tests may put scripted providers in their place). Safe from any thread.
class TTSEngineRegistry {
public:
    static TTSEngineRegistry& shared();

    // Nothing for a cloud back end while no cloud context was given.
    std::shared_ptr<TTSProvider> provider(TTSProviderID id);
    void setProvider(TTSProviderID id, std::shared_ptr<TTSProvider> provider);
    void setCloudContext(TTSCloudContext context);

    // The system voice, then each cloud service whose key is stored, in order.
    QList<TTSProviderID> availableProviderIDs() const;

private:
    std::optional<TTSCloudContext> m_context;
    mutable QMutex m_lock;
    QHash<int, std::shared_ptr<TTSProvider>> m_providers;
};
