/*
 * Keeps one API key per provider in the keychain. When the keyring refuses a save or holds it
 * behind an unlock prompt, the key also goes into a shared in-memory map that every read checks
 * first. Saves go through saveHearingOut: update the item, add it if there is none, and if the add
 * waits on a prompt, record a held write whose late answer settleHeldWrite reconciles with the
 * user's last save or removal. While a write is held, saves and removals change only the memory
 * entry. Every change is announced to ProviderKeyPresence, and the namespace helpers map summary
 * and voice providers to their keychain items and trim what is read.
 */
#include "app/ProviderCredentialStore.h"

#include "app/Keychain.h"
#include "app/ProviderKeyPresence.h"
#include "base/WendleLog.h"

#include <QFuture>
#include <QPromise>
#include <QStringDecoder>


namespace {

// Selects the provider's one generic-password item by service and account; the same query serves
// read, update and remove.
Keychain::Query itemQuery(CanonicalProvider provider)
{
    return {
        {Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
        {Keychain::Attribute::service, ProviderCredentialStore::service},
        {Keychain::Attribute::account, ProviderCredentialStore::account(provider)},
    };
}

// The attributes written on save: the key's UTF-8 bytes and the accessibleWhenUnlocked setting.
// They are used as the update, or added to the item query for a new item.
Keychain::Query valueAttributes(const QString& key)
{
    return {
        {Keychain::Attribute::valueData, key.toUtf8()},
        {Keychain::Attribute::accessible, Keychain::Value::accessibleWhenUnlocked},
    };
}

// Turns a stored key into a usable one by trimming surrounding white space. A missing or blank
// key, such as "  \n", gives none.
std::optional<QString> usableKey(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The stored text of the provider's item; none for bytes that are not UTF-8.
Keychain::Status loadStored(CanonicalProvider provider, std::optional<QString>* text)
{
    Keychain::Query query = itemQuery(provider);
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> bytes;
    const Keychain::Status status = Keychain::copyMatching(query, &bytes);
    // Any other status, such as itemNotFound, leaves `text` untouched, so the caller's empty
    // optional stands.
    if (status == Keychain::StatusCode::success && bytes)
        *text = decodeStrictUtf8(*bytes);
    return status;
}

}  // namespace

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes)
{
    // Stateless, so the decoder keeps nothing for a later call. Any invalid byte sequence sets
    // hasError, and the text is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> LiveUnifiedKeyStore::load(CanonicalProvider provider) const
{
    // Drops whether the keyring answered, so a silent keyring and a missing item both give none.
    return loadAnswering(provider).key;
}

UnifiedKeyStore::Loaded LiveUnifiedKeyStore::loadAnswering(CanonicalProvider provider) const
{
    {
        // The memory entry wins over the keyring. A cleared entry reads as answered with no key;
        // any other entry gives its key, even while its write waits.
        const QMutexLocker locker(&m_unsaved->lock);
        if (const auto found = m_unsaved->keys.find(provider); found != m_unsaved->keys.end()) {
            if (found->second.cleared)
                return {true, std::nullopt};
            return {true, found->second.key};
        }
    }
    std::optional<QString> text;
    const Keychain::Status status = loadStored(provider, &text);
    // A missing item is still an answer (no key). Any other failure, such as
    // interactionNotAllowed, means the keyring did not answer, and the key reads as none.
    return {status == Keychain::StatusCode::success || status == Keychain::StatusCode::itemNotFound, text};
}

bool LiveUnifiedKeyStore::save(const QString& key, CanonicalProvider provider)
{
    // Without callbacks, a save whose add waits on a prompt returns waiting, which counts as not
    // saved here.
    return saveHearingOut(key, provider, {}, {}) == SaveState::saved;
}

bool LiveUnifiedKeyStore::holdWhileSaving(const QString& key, CanonicalProvider provider)
{
    {
        const QMutexLocker locker(&m_unsaved->lock);
        // Held with the reason of a refused prompt and with waiting unset, so every reader gets
        // the key at once. The save of this key settles the entry afterwards.
        m_unsaved->keys[provider] = UnsavedKey{key, Keychain::failureText(Keychain::StatusCode::interactionNotAllowed)};
    }
    // Presence follows the usable form of the key, so a blank key announces no key.
    ProviderKeyPresence::shared().keyChanged(provider, usableKey(key).has_value());
    return true;
}

namespace {

// What a save's outcome leaves in memory: nothing once the keyring keeps the
// key, else the key and why it was not kept. A later save of the provider
// owns the entry, and this one's answer no longer touches it.
template <typename Unsaved>
void settleSave(Unsaved& unsaved, const QString& key, CanonicalProvider provider, Keychain::Status status)
{
    const QMutexLocker locker(&unsaved.lock);
    const auto held = unsaved.keys.find(provider);
    // An entry for a different key means a later save took over. Equal keys count as the same
    // save, for example a key held by holdWhileSaving and then saved.
    const bool superseded = held != unsaved.keys.end() && held->second.key != key;
    if (superseded)
        return;
    // On success nothing stays in memory. On failure the key stays with the keyring's reason and
    // is not marked waiting.
    if (status == Keychain::StatusCode::success)
        unsaved.keys.erase(provider);
    else
        unsaved.keys[provider] = {key, Keychain::failureText(status), false};
}

}  // namespace

UnifiedKeyStore::SaveState LiveUnifiedKeyStore::saveHearingOut(const QString& key, CanonicalProvider provider,
                                                               const std::function<void()>& prompting,
                                                               const std::function<void(bool kept)>& lateAnswer)
{
    bool afterHeldWrite = false;
    {
        const QMutexLocker locker(&m_unsaved->lock);
        if (const auto held = m_unsaved->held.find(provider); held != m_unsaved->held.end()) {
            // An earlier save still waits on the prompt: this key is written
            // once it is over.
            afterHeldWrite = true;
            // Replaces any entry, a cleared mark included, so this save becomes the user's last
            // word, which settleHeldWrite carries out.
            m_unsaved->keys[provider] =
                UnsavedKey{key, Keychain::failureText(Keychain::StatusCode::interactionNotAllowed), true};
            // Several saves made during one prompt each get their own late answer, and all of them
            // hear the same outcome.
            if (lateAnswer)
                held->second.lateAnswers.push_back(lateAnswer);
        }
    }
    if (afterHeldWrite) {
        ProviderKeyPresence::shared().keyChanged(provider, usableKey(key).has_value());
        // The caller learns the outcome only through lateAnswer.
        return SaveState::waiting;
    }
    const Keychain::Query query = itemQuery(provider);
    // Update comes first. Only itemNotFound leads to adding a new item; any other failure is
    // settled below as it is.
    Keychain::Status status = Keychain::update(query, valueAttributes(key));
    if (status == Keychain::StatusCode::itemNotFound) {
        Keychain::Query item = query;
        const Keychain::Query attributes = valueAttributes(key);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            item.insert(it.key(), it.value());
        // `prompting` runs only when the keychain reports that this write would prompt, and it
        // runs before the add starts.
        if (prompting && Keychain::writeWouldPrompt())
            prompting();
        // The add's final status arrives through this promise, possibly after add itself has
        // returned.
        auto answer = std::make_shared<QPromise<Keychain::Status>>();
        answer->start();
        QFuture<Keychain::Status> answered = answer->future();
        status = Keychain::add(item, [answer](Keychain::Status last) {
            answer->addResult(last);
            answer->finish();
        });
        // interactionNotAllowed with no answer yet means the prompt is still open. The key is held
        // in memory and marked waiting, and the held write records it so later saves and removals
        // wait behind it.
        if (status == Keychain::StatusCode::interactionNotAllowed && !answered.isFinished()) {
            {
                const QMutexLocker locker(&m_unsaved->lock);
                m_unsaved->keys[provider] = UnsavedKey{key, Keychain::failureText(status), true};
                // operator[] creates the held write. Its key is what the keyring will contain if
                // the user accepts the prompt.
                HeldWrite& held = m_unsaved->held[provider];
                held.key = key;
                if (lateAnswer)
                    held.lateAnswers.push_back(lateAnswer);
            }
            ProviderKeyPresence::shared().keyChanged(provider, usableKey(key).has_value());
            // Fulfilled on the keychain's thread when the user answers the
            // prompt; what follows may call the keyring, so not there.
            answered.then(QtFuture::Launch::Async, [unsaved = m_unsaved, provider](Keychain::Status last) {
                settleHeldWrite(unsaved, provider, last);
            });
            return SaveState::waiting;
        }
        // The add may already have answered, in which case its final status replaces the one it
        // returned.
        if (answered.isFinished())
            status = answered.result();
    }
    // Reached with the update's status, or with the add's returned or final status when the add
    // did not wait.
    settleSave(*m_unsaved, key, provider, status);
    // Announced whatever the outcome, since a failed save still leaves the key readable from
    // memory.
    ProviderKeyPresence::shared().keyChanged(provider, usableKey(key).has_value());
    return status == Keychain::StatusCode::success ? SaveState::saved : SaveState::notSaved;
}

bool LiveUnifiedKeyStore::saveWaiting(CanonicalProvider provider) const
{
    const QMutexLocker locker(&m_unsaved->lock);
    const auto found = m_unsaved->keys.find(provider);
    // False once the entry is cleared or settled. A save made while a write was held also reads as
    // waiting.
    return found != m_unsaved->keys.end() && found->second.waiting && !found->second.cleared;
}

void LiveUnifiedKeyStore::settleHeldWrite(const std::shared_ptr<Unsaved>& unsaved, CanonicalProvider provider,
                                          Keychain::Status status)
{
    // The write added the item (there was none before it), or added nothing.
    std::optional<QString> inKeyring;
    QMutexLocker locker(&unsaved->lock);
    // On success the keyring now holds the held write's key; on failure inKeyring stays none.
    if (status == Keychain::StatusCode::success)
        inKeyring = unsaved->held[provider].key;
    QString reason = Keychain::failureText(status);
    // Until the keyring holds what the user last asked for; the lock is let
    // go for each keyring call, and a save or removal meanwhile is the next
    // round's wish.
    for (;;) {
        // The user's wish: none when the entry is cleared, the memory key when there is an entry,
        // otherwise whatever the keyring already holds.
        const auto entry = unsaved->keys.find(provider);
        const bool cleared = entry != unsaved->keys.end() && entry->second.cleared;
        const std::optional<QString> wanted =
            cleared ? std::nullopt : entry != unsaved->keys.end() ? std::optional(entry->second.key) : inKeyring;
        // Example: the held add of A succeeded and B was saved meanwhile, so wanted is B and
        // inKeyring is A. The loop updates the item to B, sets inKeyring to B, and ends on the
        // next round.
        if (wanted == inKeyring || (!inKeyring && wanted)) {
            // Done, or nothing to replace: a key the keyring refused to
            // create is not pressed on it again, as that would ask anew.
            std::vector<std::function<void(bool)>> answers = std::move(unsaved->held[provider].lateAnswers);
            unsaved->held.erase(provider);
            if (wanted == inKeyring)
                unsaved->keys.erase(provider);
            else
                unsaved->keys[provider] = UnsavedKey{*wanted, reason, false};
            // Unlocked before logging and before the answers run, so none of them runs under the
            // store's lock.
            locker.unlock();
            const QString outcome = wanted != inKeyring ? QStringLiteral("holds none; the last key saved is kept until quit")
                                    : wanted           ? QStringLiteral("holds the last key saved")
                                                       : QStringLiteral("holds none, as the key was cleared");
            WendleLog::log(QStringLiteral("Key store: a %1 key waited on the keyring, which now %2")
                               .arg(CanonicalProviders::rawValue(provider), outcome));
            for (const auto& answer : answers)
                answer(wanted && wanted == inKeyring);
            return;
        }
        locker.unlock();
        Keychain::Status replaced = Keychain::StatusCode::success;
        if (wanted)
            replaced = Keychain::update(itemQuery(provider), valueAttributes(*wanted));
        else
            replaced = Keychain::remove(itemQuery(provider));
        locker.relock();
        // A missing item counts as removed. After a success the loop compares again against the
        // newest wish.
        if (replaced == Keychain::StatusCode::success || (!wanted && replaced == Keychain::StatusCode::itemNotFound)) {
            inKeyring = wanted;
        } else {
            // The keyring stopped answering: keep the wish in memory, and
            // what is stored is not known.
            reason = Keychain::failureText(replaced);
            std::vector<std::function<void(bool)>> answers = std::move(unsaved->held[provider].lateAnswers);
            unsaved->held.erase(provider);
            // When the wish was a removal, the cleared entry is left in place, so reads keep
            // giving no key.
            if (wanted)
                unsaved->keys[provider] = UnsavedKey{*wanted, reason, false};
            locker.unlock();
            for (const auto& answer : answers)
                answer(false);
            return;
        }
    }
}

bool LiveUnifiedKeyStore::remove(CanonicalProvider provider)
{
    bool afterHeldWrite = false;
    {
        // Cleared by the user: a key held in memory goes whatever the keyring says.
        const QMutexLocker locker(&m_unsaved->lock);
        // Any memory key goes first, so a removal after a failed save leaves no key in memory even
        // if the keyring call below fails.
        m_unsaved->keys.erase(provider);
        if (m_unsaved->held.contains(provider)) {
            // A save still waits on the prompt: whatever it stores is removed
            // once the keyring answers it.
            afterHeldWrite = true;
            // A cleared mark rather than an erasure: settleHeldWrite must see the removal as the
            // wish, or it would keep the key its add stored.
            m_unsaved->keys[provider] = UnsavedKey{QString(), QString(), false, true};
        }
    }
    if (afterHeldWrite) {
        ProviderKeyPresence::shared().keyChanged(provider, false);
        // Reported as done even though the keyring may still hold, or later get, the key until the
        // held write settles.
        return true;
    }
    const Keychain::Status status = Keychain::remove(itemQuery(provider));
    // A missing item counts as removed. Presence is announced only on success.
    const bool removed = status == Keychain::StatusCode::success || status == Keychain::StatusCode::itemNotFound;
    if (removed)
        ProviderKeyPresence::shared().keyChanged(provider, false);
    return removed;
}

std::optional<QString> LiveUnifiedKeyStore::unsavedReason(CanonicalProvider provider) const
{
    const QMutexLocker locker(&m_unsaved->lock);
    const auto found = m_unsaved->keys.find(provider);
    // A cleared entry has no key and so no reason either. A waiting entry gives the prompt's
    // reason.
    if (found == m_unsaved->keys.end() || found->second.cleared)
        return std::nullopt;
    return found->second.reason;
}

std::optional<QString> LiveUnifiedKeyStore::unsavedKey(CanonicalProvider provider) const
{
    const QMutexLocker locker(&m_unsaved->lock);
    const auto found = m_unsaved->keys.find(provider);
    if (found == m_unsaved->keys.end() || found->second.cleared)
        return std::nullopt;
    return found->second.key;
}

namespace ProviderCredentialStore {

QString account(CanonicalProvider provider)
{
    // The provider's raw value with "-api-key" appended; this is the account every item query
    // uses.
    return CanonicalProviders::rawValue(provider) + QStringLiteral("-api-key");
}

namespace {

LiveUnifiedKeyStore& liveStore()
{
    // One store for the whole process, made on first use; every reader reaches it through
    // backend().
    static LiveUnifiedKeyStore store;
    return store;
}

}  // namespace

UnifiedKeyStore& backend()
{
    return liveStore();
}

std::optional<QString> loadKey(CanonicalProvider provider)
{
    return readKey(provider).key;
}

KeyRead readKeyQuietly(CanonicalProvider provider)
{
    const UnifiedKeyStore::Loaded loaded = backend().loadAnswering(provider);
    // The store's key is trimmed here, so a stored "sk \n" reads as "sk" and a blank one reads as
    // none.
    return {loaded.answered, usableKey(loaded.key)};
}

KeyRead readKey(CanonicalProvider provider)
{
    KeyRead read = readKeyQuietly(provider);
    // Only an answered read is reported to the key presence.
    if (read.answered)
        ProviderKeyPresence::shared().keyAnswered(provider);
    return read;
}

}  // namespace ProviderCredentialStore

namespace ProviderKeychain {

std::optional<CanonicalProvider> canonical(TTSProviderID provider)
{
    switch (provider) {
    // The system voice uses no key. The final return covers values outside the listed cases.
    case TTSProviderID::system: return std::nullopt;
    case TTSProviderID::elevenLabs: return CanonicalProvider::elevenlabs;
    case TTSProviderID::deepgram: return CanonicalProvider::deepgram;
    case TTSProviderID::groq: return CanonicalProvider::groq;
    case TTSProviderID::cartesia: return CanonicalProvider::cartesia;
    }
    return std::nullopt;
}

bool hasKey(TTSProviderID provider)
{
    const std::optional<CanonicalProvider> canonical = ProviderKeychain::canonical(provider);
    // Asked wherever voices are listed, on the window thread among others: a
    // keyring read here could hold the window for as long as the keyring
    // takes, so what is not known yet counts as no key until the read in the
    // background tells (and announces) otherwise.
    return canonical && ProviderKeyPresence::shared().has(*canonical).value_or(false);
}

bool keyUnanswered(TTSProviderID provider)
{
    const std::optional<CanonicalProvider> canonical = ProviderKeychain::canonical(provider);
    return canonical && ProviderKeyPresence::shared().unanswered(*canonical);
}

std::optional<QString> loadKey(LLMProvider provider)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    // A provider without a keychain item, such as the local server, gives none without touching
    // the keyring.
    return canonical ? ProviderCredentialStore::loadKey(*canonical) : std::nullopt;
}

ProviderCredentialStore::KeyRead readKey(LLMProvider provider)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    // With no keychain item the read counts as answered with no key, so the local server is never
    // reported as silent.
    return canonical ? ProviderCredentialStore::readKey(*canonical) : ProviderCredentialStore::KeyRead{true, {}};
}

std::optional<bool> keyPresence(LLMProvider provider)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    // Without a keychain item, presence is a known false rather than unknown.
    return canonical ? ProviderKeyPresence::shared().has(*canonical) : std::optional<bool>(false);
}

bool keyUnanswered(LLMProvider provider)
{
    const std::optional<CanonicalProvider> canonical = LLMProviders::canonical(provider);
    return canonical && ProviderKeyPresence::shared().unanswered(*canonical);
}

}  // namespace ProviderKeychain
