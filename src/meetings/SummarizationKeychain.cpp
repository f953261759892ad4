/*
 * Saves a summarisation key: the two-argument form uses the credential store's backend, and the
 * three-argument form maps the provider to its canonical form, trims the key and writes it,
 * logging a refused write.
 */
#include "meetings/SummarizationKeychain.h"

#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"

namespace SummarizationKeychain {

bool saveAPIKey(const QString& key, LLMProvider provider)
{
    return saveAPIKey(key, provider, ProviderCredentialStore::backend());
}

bool saveAPIKey(const QString& key, LLMProvider provider, UnifiedKeyStore& store)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    // Providers with no canonical form store nothing.
    if (!canonical)
        return false;
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (store.save(trimmed, *canonical))
        return true;
    WendleLog::log(QStringLiteral("[SummarizationKeychain] Couldn't save the ") + LLMProviders::displayName(provider)
                   + QStringLiteral(" key"));
    return false;
}

}  // namespace SummarizationKeychain
