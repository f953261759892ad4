#include "cloud/CloudKeySource.h"

#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"

std::optional<bool> CloudKeySource::hasKey(CloudTranscriptionProvider provider) const
{
    const std::optional<QString> key = loadKey(provider);
    return key && !key->trimmed().isEmpty();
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
    return ProviderKeyPresence::shared().has(*canonical);
}
