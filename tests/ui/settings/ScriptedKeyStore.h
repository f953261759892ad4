#pragma once

#include "app/ProviderCredentialStore.h"

#include <QMap>
#include <QStringList>

// An in-memory key store that can be told to fail its reads (a locked
// keyring), its writes or its deletions, and records what it was asked.
class ScriptedKeyStore : public UnifiedKeyStore {
public:
    std::optional<QString> load(CanonicalProvider provider) const override
    {
        if (failReads || !keys.contains(provider))
            return std::nullopt;
        return keys.value(provider);
    }
    bool save(const QString& key, CanonicalProvider provider) override
    {
        calls << QStringLiteral("save ") + CanonicalProviders::rawValue(provider);
        if (failWrites)
            return false;
        keys.insert(provider, key);
        return true;
    }
    bool remove(CanonicalProvider provider) override
    {
        calls << QStringLiteral("remove ") + CanonicalProviders::rawValue(provider);
        if (failWrites)
            return false;
        keys.remove(provider);
        return true;
    }

    QMap<CanonicalProvider, QString> keys;
    QStringList calls;
    bool failReads = false;
    bool failWrites = false;
};
