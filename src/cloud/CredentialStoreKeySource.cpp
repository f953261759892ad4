#include "cloud/CloudKeySource.h"

#if __has_include("app/ProviderCredentialStore.h")
#include "app/ProviderCredentialStore.h"

std::optional<QString> CredentialStoreKeySource::loadKey(CloudTranscriptionProvider provider) const
{
    const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
    if (!canonical)
        return std::nullopt;
    return ProviderCredentialStore::loadKey(*canonical);
}
#else
std::optional<QString> CredentialStoreKeySource::loadKey(CloudTranscriptionProvider) const
{
    return std::nullopt;
}
#endif
