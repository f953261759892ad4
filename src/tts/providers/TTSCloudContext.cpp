#include "tts/providers/TTSCloudContext.h"

#include "app/KeyReadOffThread.h"
#include "app/ProviderCredentialStore.h"
#include "cloud/CloudClock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

TTSCloudContext TTSCloudContext::live(QNetworkAccessManager* network)
{
    TTSCloudContext context;
    context.network = network;
    context.clock = std::make_shared<SystemCloudClock>();
    context.keys = [](TTSProviderID provider) -> std::optional<QString> {
        const auto slot = ProviderKeychain::canonical(provider);
        return slot ? ProviderCredentialStore::loadKey(*slot) : std::nullopt;
    };
    context.hasKeys = [](TTSProviderID provider) { return ProviderKeychain::hasKey(provider); };
    return context;
}

void TTSCloudContext::withKey(TTSProviderID provider, std::function<void(std::optional<QString> key)> then) const
{
    QObject* home = network ? static_cast<QObject*>(network) : QCoreApplication::instance();
    const auto lookup = [context = *this](TTSProviderID id) { return context.key(id); };
    readKeyOffThread(lookup, provider).then(home, [then = std::move(then)](std::optional<QString> key) {
        then(std::move(key));
    });
}

bool TTSCloudContext::hasKey(TTSProviderID provider) const
{
    return hasKeys ? hasKeys(provider) : key(provider).has_value();
}

std::optional<QString> TTSCloudContext::key(TTSProviderID provider) const
{
    if (!keys)
        return std::nullopt;
    auto found = keys(provider);
    if (found)
        *found = found->trimmed();
    if (found && found->isEmpty())
        return std::nullopt;
    return found;
}
