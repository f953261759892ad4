/*
 * Collects the key that the credential store returns for each canonical provider, skipping
 * providers that have none, in CanonicalProviders::all() order.
 */
#include "support/StoredSecrets.h"

#include "app/ProviderCredentialStore.h"

QStringList storedProviderKeys()
{
    QStringList keys;
    for (const CanonicalProvider provider : CanonicalProviders::all()) {
        if (const std::optional<QString> key = ProviderCredentialStore::loadKey(provider))
            keys.append(*key);
    }
    return keys;
}
