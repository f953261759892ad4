/*
 * Loads and saves the server's three settings under fixed store keys. A value that is missing or
 * unusable falls back to the APIServerConfig default.
 */
#include "api/APIServerConfig.h"

#include "app/DefaultsStore.h"

namespace {
const QString enabledKey = QStringLiteral("apiServerEnabled");
const QString portKey = QStringLiteral("apiServerPort");
const QString bindLANKey = QStringLiteral("apiServerBindLAN");
}  // namespace

APIServerConfig APIServerConfig::load(const DefaultsStore& store)
{
    APIServerConfig config;
    // With no stored value the server is enabled and bound to loopback only.
    config.enabled = store.storedBool(enabledKey).value_or(true);
    // The port counts only when stored as an integer within 1024–65535; a stored 80 or a string
    // leaves it at 5111.
    if (store.kind(portKey) == DefaultsStore::Kind::Integer) {
        const qint64 port = qint64(store.number(portKey).value_or(0));
        if (isValidPort(port))
            config.port = quint16(port);
    }
    config.bindLAN = store.storedBool(bindLANKey).value_or(false);
    return config;
}

void APIServerConfig::save(DefaultsStore& store) const
{
    store.setBool(enabledKey, enabled);
    store.setInteger(portKey, port);
    store.setBool(bindLANKey, bindLAN);
}
