#pragma once

#include "models/records/CloudTranscriptionProvider.h"

#include <QString>

#include <optional>

// Where the cloud client reads a provider's API key at the start of every
// request. The live source is the user's credential store; tests hand in
// their own keys.
class CloudKeySource {
public:
    // One read of the store that tells "nothing stored" from "the store did
    // not answer" (a keyring that is locked, not running or waiting on a prompt).
    struct StoredKey {
        bool answered = true;
        std::optional<QString> key;
    };

    virtual ~CloudKeySource() = default;
    // The stored key, or nothing when none is stored.
    virtual std::optional<QString> loadKey(CloudTranscriptionProvider provider) const = 0;
    // Whether a usable (not blank) key is stored; none when that cannot be
    // told without waiting on the store. Looks the key up unless a source
    // knows better.
    virtual std::optional<bool> hasKey(CloudTranscriptionProvider provider) const;
    // Waits on the store: call it off the user interface thread. A source
    // that always answers gives its loadKey.
    virtual StoredKey readStoredKey(CloudTranscriptionProvider provider) const;
};

// Reads the keychain-backed credential store; presence comes from the app's
// cache of it, so asking never waits on the keyring.
class CredentialStoreKeySource final : public CloudKeySource {
public:
    std::optional<QString> loadKey(CloudTranscriptionProvider provider) const override;
    std::optional<bool> hasKey(CloudTranscriptionProvider provider) const override;
    StoredKey readStoredKey(CloudTranscriptionProvider provider) const override;
};
