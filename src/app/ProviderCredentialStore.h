#pragma once

#include "app/CanonicalProvider.h"
#include "app/LLMProvider.h"
#include "tts/records/TTSProviderID.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <optional>

// One stored API key per provider, shared by every feature that uses it.
class UnifiedKeyStore {
public:
    virtual ~UnifiedKeyStore() = default;

    // The key exactly as saved; none when there is no item or it cannot be read.
    virtual std::optional<QString> load(CanonicalProvider provider) const = 0;
    // load(), telling "nothing stored" from "the keyring did not answer"
    // (locked, waiting on a prompt), after which nothing is known of the key.
    struct Loaded {
        bool answered = true;
        std::optional<QString> key;
    };
    virtual Loaded loadAnswering(CanonicalProvider provider) const { return {true, load(provider)}; }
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

    // Gives `key` to every reader of `provider`'s key at once, before its save
    // reaches the keyring, which may keep the save waiting on a prompt for
    // minutes. Whether the store does so; one that does not gives the key
    // once its save is over.
    virtual bool holdWhileSaving(const QString& key, CanonicalProvider provider)
    {
        Q_UNUSED(key);
        Q_UNUSED(provider);
        return false;
    }

    enum class SaveState { saved, notSaved, waiting };
    // save(), heard out: `prompting` runs before a write the keyring will ask
    // the user about (a keyring to create or unlock). A save whose prompt is
    // still open when the keychain stops waiting is `waiting`; `lateAnswer`
    // then hears, whenever the user answers, whether the keyring kept it.
    virtual SaveState saveHearingOut(const QString& key, CanonicalProvider provider,
                                     const std::function<void()>& prompting,
                                     const std::function<void(bool kept)>& lateAnswer)
    {
        Q_UNUSED(prompting);
        Q_UNUSED(lateAnswer);
        return save(key, provider) ? SaveState::saved : SaveState::notSaved;
    }
    // Whether the last save of `provider` still waits on the keyring's prompt.
    virtual bool saveWaiting(CanonicalProvider provider) const
    {
        Q_UNUSED(provider);
        return false;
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
    Loaded loadAnswering(CanonicalProvider provider) const override;
    bool save(const QString& key, CanonicalProvider provider) override;
    bool remove(CanonicalProvider provider) override;
    std::optional<QString> unsavedReason(CanonicalProvider provider) const override;
    bool holdWhileSaving(const QString& key, CanonicalProvider provider) override;
    SaveState saveHearingOut(const QString& key, CanonicalProvider provider, const std::function<void()>& prompting,
                             const std::function<void(bool kept)>& lateAnswer) override;
    bool saveWaiting(CanonicalProvider provider) const override;

    // The key held in memory for `provider`, when its save failed or is under way.
    std::optional<QString> unsavedKey(CanonicalProvider provider) const;

private:
    struct UnsavedKey {
        QString key;
        QString reason;
        bool waiting = false;  // its save waits on the keyring's prompt
        bool cleared = false;  // removed by the user while a save waited: no key
    };
    // A write the keyring's prompt holds, and the answers owed to the saves
    // made while it waits. Until it is over, no other call about the key goes
    // to the keyring (it would only queue behind it); what the user asked for
    // last is then carried out, so the late answer never brings back a key
    // that was cleared or replaced meanwhile.
    struct HeldWrite {
        QString key;
        std::vector<std::function<void(bool kept)>> lateAnswers;
    };
    // Shared with a save's late answer, which may come after this store.
    struct Unsaved {
        QMutex lock;
        std::map<CanonicalProvider, UnsavedKey> keys;
        std::map<CanonicalProvider, HeldWrite> held;
    };
    // On a worker, once the held write of `provider` ended with `status`:
    // brings the keyring in line with the user's last word.
    static void settleHeldWrite(const std::shared_ptr<Unsaved>& unsaved, CanonicalProvider provider,
                                qint32 status);
    std::shared_ptr<Unsaved> m_unsaved = std::make_shared<Unsaved>();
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
// readKey, without telling the key presence of an answer: its own reads.
KeyRead readKeyQuietly(CanonicalProvider provider);

}  // namespace ProviderCredentialStore

namespace ProviderKeychain {

// The stored key a voice provider uses; none for the system voice.
std::optional<CanonicalProvider> canonical(TTSProviderID provider);

// Whether a cloud voice provider has a usable key, as far as the key presence
// knows without reading the keyring; the system voice never has one.
bool hasKey(TTSProviderID provider);
// Whether the key presence found the keyring silent for a cloud voice
// provider; never for the system voice.
bool keyUnanswered(TTSProviderID provider);

// A summary provider's key as ProviderCredentialStore::loadKey reads it: it
// waits on the keyring, so the window thread reaches it only through
// readKeyOffThread. None for the local model server.
std::optional<QString> loadKey(LLMProvider provider);
// loadKey, telling "nothing stored" from "the keyring did not answer".
ProviderCredentialStore::KeyRead readKey(LLMProvider provider);

// Whether a summary provider has a usable key, from the key presence without
// reading the keyring; none while that is not known. The local model server
// has none.
std::optional<bool> keyPresence(LLMProvider provider);
// Whether the key presence found the keyring silent for a summary provider;
// never for the local model server.
bool keyUnanswered(LLMProvider provider);

}  // namespace ProviderKeychain

// Bytes read from the keychain as text; none when they are not valid UTF-8.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);
