#pragma once

#include <QtGlobal>

class DefaultsStore;

// The server's three settings. Unreadable values fall back to their
// defaults, so a fresh installation serves 127.0.0.1:5111.
struct APIServerConfig {
    bool enabled = true;
    quint16 port = 5111;
    bool bindLAN = false;

    bool operator==(const APIServerConfig&) const = default;

    static APIServerConfig load(const DefaultsStore& store);
    // Writes all three keys.
    void save(DefaultsStore& store) const;
    static bool isValidPort(qint64 port) { return port >= 1024 && port <= 65535; }
};
