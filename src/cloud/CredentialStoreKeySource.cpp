/*
 * Supplies cloud API keys from the app's credential store. The base CloudKeySource derives hasKey
 * and readStoredKey from loadKey. CredentialStoreKeySource maps each provider to a canonical
 * provider by its raw value, then asks ProviderCredentialStore or ProviderKeyPresence. A provider
 * with no canonical match reads as having no key.
 */
#include "cloud/CloudKeySource.h"

#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"

std::optional<bool> CloudKeySource::hasKey(CloudTranscriptionProvider provider) const
{
    const std::optional<QString> key = loadKey(provider);
    return key && !key->trimmed().isEmpty();
}

CloudKeySource::StoredKey CloudKeySource::readStoredKey(CloudTranscriptionProvider provider) const
{
    // loadKey returns only a key or none and cannot report an unanswered keyring, so this default
    // always reports the read as answered.
    return StoredKey{true, loadKey(provider)};
}

std::optional<QString> CredentialStoreKeySource::loadKey(CloudTranscriptionProvider provider) const
{
    const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
    if (!canonical)
        return std::nullopt;
    return ProviderCredentialStore::loadKey(*canonical);
}

std::optional<bool> CredentialStoreKeySource::hasKey(CloudTranscriptionProvider provider) const
{
    const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
    if (!canonical)
        return false;
    // Asks the presence record instead of loading the key itself.
    return ProviderKeyPresence::shared().has(*canonical);
}

CloudKeySource::StoredKey CredentialStoreKeySource::readStoredKey(CloudTranscriptionProvider provider) const
{
    const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
    // With no canonical provider there is no keyring read, so the result reports answered with no
    // key.
    if (!canonical)
        return StoredKey{true, std::nullopt};
    const ProviderCredentialStore::KeyRead read = ProviderCredentialStore::readKey(*canonical);
    return StoredKey{read.answered, read.key};
}
