#pragma once

#include "app/CanonicalProvider.h"
#include "app/LLMProvider.h"
#include "tts/records/TTSProviderID.h"

#include <QMutex>
#include <QString>

#include <map>

#include <optional>

// One stored API key per provider, shared by every feature that uses it.
class UnifiedKeyStore {
public:
    virtual ~UnifiedKeyStore() = default;

    // The key exactly as saved; none when there is no item or it cannot be read.
    virtual std::optional<QString> load(CanonicalProvider provider) const = 0;
    virtual bool save(const QString& key, CanonicalProvider provider) = 0;
    // Succeeds when the item is gone afterwards, also when there was none.
    virtual bool remove(CanonicalProvider provider) = 0;
    // Why the key last saved for `provider` lives only in this process, until
    // it quits, because the keyring did not take it; none when it was stored.
    virtual std::optional<QString> unsavedReason(CanonicalProvider provider) const
    {
        Q_UNUSED(provider);
        return std::nullopt;
    }
};

// The store on the keychain: a generic password under the service
// "com.wendle.providers" and the account "<provider>-api-key". A key the
// keyring does not take (no default collection, locked, not answering) is
// kept in memory and given to every reader until the process ends, so what
// the user typed works for as long as the window says it does.
class LiveUnifiedKeyStore final : public UnifiedKeyStore {
public:
    std::optional<QString> load(CanonicalProvider provider) const override;
    bool save(const QString& key, CanonicalProvider provider) override;
    bool remove(CanonicalProvider provider) override;
    std::optional<QString> unsavedReason(CanonicalProvider provider) const override;

    // The key held in memory for `provider`, when its save failed.
    std::optional<QString> unsavedKey(CanonicalProvider provider) const;

private:
    struct UnsavedKey {
        QString key;
        QString reason;
    };
    mutable QMutex m_lock;
    std::map<CanonicalProvider, UnsavedKey> m_unsaved;
};

namespace ProviderCredentialStore {

inline const QString service = QStringLiteral("com.wendle.providers");
QString account(CanonicalProvider provider);

// The store every reader goes through.
UnifiedKeyStore& backend();

// The key features use: trimmed of surrounding white space and line breaks;
// none when nothing usable is stored.
std::optional<QString> loadKey(CanonicalProvider provider);

// One read of a provider's key that tells "nothing stored" from "the keyring
// did not answer" (locked, not running, waiting on a prompt). A key held in
// memory after a failed save is the answer while there is one.
struct KeyRead {
    bool answered = false;
    std::optional<QString> key;  // the usable key, as loadKey gives it
};
KeyRead readKey(CanonicalProvider provider);

}  // namespace ProviderCredentialStore

namespace ProviderKeychain {

// Whether a cloud voice provider has a usable key, as far as the key presence
// knows without reading the keyring; the system voice never has one.
bool hasKey(TTSProviderID provider);

// A summary provider's key as ProviderCredentialStore::loadKey reads it: it
// waits on the keyring, so the window thread reaches it only through
// readKeyOffThread. None for the local model server.
std::optional<QString> loadKey(LLMProvider provider);

// Whether a summary provider has a usable key, from the key presence without
// reading the keyring; none while that is not known. The local model server
// has none.
std::optional<bool> keyPresence(LLMProvider provider);

}  // namespace ProviderKeychain

// Bytes read from the keychain as text; none when they are not valid UTF-8.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);
