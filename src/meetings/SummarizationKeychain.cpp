#include "meetings/SummarizationKeychain.h"

#include "app/ProviderCredentialStore.h"
#include "app/WendleLog.h"

namespace SummarizationKeychain {

bool saveAPIKey(const QString& key, LLMProvider provider)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    if (!canonical)
        return false;
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (ProviderCredentialStore::backend().save(trimmed, *canonical))
        return true;
    WendleLog::log(QStringLiteral("[SummarizationKeychain] Couldn't save the ") + LLMProviders::displayName(provider)
                   + QStringLiteral(" key"));
    return false;
}

}  // namespace SummarizationKeychain
