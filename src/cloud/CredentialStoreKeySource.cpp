#include "cloud/CloudKeySource.h"

#include "app/ProviderCredentialStore.h"

std::optional<QString> CredentialStoreKeySource::loadKey(CloudTranscriptionProvider provider) const
{
    const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
    if (!canonical)
        return std::nullopt;
    return ProviderCredentialStore::loadKey(*canonical);
}
