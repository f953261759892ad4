/*
 * Builds the live cloud context and answers key questions through its callbacks. key() calls the
 * lookup and normalises what comes back, hasKey() prefers the presence callback and falls back to
 * key(), and withKey() runs key() on a worker and hands the result back on the network's thread.
 */
#include "tts/providers/TTSCloudContext.h"

#include "app/ProviderCredentialStore.h"
#include "cloud/CloudClock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

TTSCloudContext TTSCloudContext::live(QNetworkAccessManager* network)
{
    TTSCloudContext context;
    context.network = network;
    context.clock = std::make_shared<SystemCloudClock>();
    // A provider without a keychain slot gets an empty answer; otherwise the store's key is passed
    // on with whether the keyring answered.
    context.keys = [](TTSProviderID provider) -> StoredKey {
        const auto slot = ProviderKeychain::canonical(provider);
        if (!slot)
            return {};
        const ProviderCredentialStore::KeyRead read = ProviderCredentialStore::readKey(*slot);
        return {read.key, read.answered};
    };
    context.hasKeys = [](TTSProviderID provider) { return ProviderKeychain::hasKey(provider); };
    return context;
}

void TTSCloudContext::withKey(TTSProviderID provider, std::function<void(StoredKey stored)> then) const
{
    // Fixing the continuation to this object's thread is what delivers the key there; the worker
    // captures a copy of the context.
    QObject* home = network ? static_cast<QObject*>(network) : QCoreApplication::instance();
    // Off the calling thread, as readKeyOffThread does it for a bare key.
    QtConcurrent::run([context = *this, provider] { return context.key(provider); })
        .then(home, [then = std::move(then)](StoredKey stored) { then(std::move(stored)); });
}

bool TTSCloudContext::hasKey(TTSProviderID provider) const
{
    return hasKeys ? hasKeys(provider) : key(provider).key.has_value();
}

TTSCloudContext::StoredKey TTSCloudContext::key(TTSProviderID provider) const
{
    if (!keys)
        return {};
    StoredKey found = keys(provider);
    // Trimming comes first so a key of only whitespace, say "  ", ends up empty and counts as none
    // below.
    if (found.key)
        *found.key = found.key->trimmed();
    if (found.key && found.key->isEmpty())
        found.key.reset();
    return found;
}
