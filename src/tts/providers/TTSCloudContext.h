#pragma once

#include "tts/providers/TTSEndpoints.h"
#include "tts/records/TTSProviderID.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudClock;
class QNetworkAccessManager;

// What the cloud voice providers share: the network, the clock their
// back-offs and voice-list ages go by, where their keys come from, and the
// service hosts. Lives on the main thread.
struct TTSCloudContext {
    // A provider's stored key, and whether the keyring answered the read: one
    // that did not (locked, waiting on its password) may well hold a key.
    struct StoredKey {
        StoredKey(std::optional<QString> found = std::nullopt, bool keyringAnswered = true)
            : key(std::move(found)), answered(keyringAnswered)
        {
        }
        std::optional<QString> key;
        bool answered = true;
    };
    // The provider's stored key; nothing when none is usable.
    using KeyLookup = std::function<StoredKey(TTSProviderID provider)>;
    // Whether the provider has a usable key, answered without reading the key.
    using KeyPresence = std::function<bool(TTSProviderID provider)>;

    QNetworkAccessManager* network = nullptr;
    std::shared_ptr<CloudClock> clock;
    KeyLookup keys;
    // When unset, presence is answered by looking the key up.
    KeyPresence hasKeys;
    TTSEndpoints endpoints;

    // The credential store (presence from the app's cache of it), the system
    // clock and the public hosts.
    static TTSCloudContext live(QNetworkAccessManager* network);
    // Looks the key up where the caller is: it may wait on the keyring. The
    // key is trimmed; none when it is blank.
    StoredKey key(TTSProviderID provider) const;
    // Looks the key up on a worker and hands it to `then` on the network's
    // thread (the application's without a network).
    void withKey(TTSProviderID provider, std::function<void(StoredKey stored)> then) const;
    bool hasKey(TTSProviderID provider) const;
};
