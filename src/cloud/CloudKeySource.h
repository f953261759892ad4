#pragma once

#include "models/records/CloudTranscriptionProvider.h"

#include <QString>

#include <optional>

// Where the cloud client reads a provider's API key at the start of every
// request. The live source is the user's credential store; tests hand in
// their own keys.
class CloudKeySource {
public:
    virtual ~CloudKeySource() = default;
    // The stored key, or nothing when none is stored.
    virtual std::optional<QString> loadKey(CloudTranscriptionProvider provider) const = 0;
};

// Reads the keychain-backed credential store.
class CredentialStoreKeySource final : public CloudKeySource {
public:
    std::optional<QString> loadKey(CloudTranscriptionProvider provider) const override;
};
