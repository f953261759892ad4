#pragma once

#include "app/CanonicalProvider.h"

#include <QDBusObjectPath>
#include <QObject>

#include <mutex>
#include <optional>
#include <set>

// Which providers have a usable key, known without asking the keyring each
// time someone wants to know: read for every provider off the user interface
// thread, then kept in step by the key store's own saves and removals. A
// keyring that does not answer (locked at login, not running yet) is read
// again when the Secret Service reports a change of its collections (an
// unlock), when a feature's own key read gets an answer, and at the next
// `refreshUnanswered`. Lives on the user interface
// thread; `known`, `has`, `refresh`, `refreshUnanswered` and `keyChanged` may
// be called from any thread.
class ProviderKeyPresence : public QObject {
    Q_OBJECT
public:
    static ProviderKeyPresence& shared();

    // The providers with a usable key; none until the first read has finished.
    // A provider the keyring did not answer for is not among them.
    std::optional<std::set<CanonicalProvider>> known() const;
    // Whether the provider has a usable key; none while that is not known (the
    // first read, started here if need be, has not finished, or the keyring did
    // not answer for it). Never reads the keyring on the calling thread.
    std::optional<bool> has(CanonicalProvider provider);
    // Whether the last read found the keyring silent for the provider (locked,
    // waiting on its password, not running yet) and nothing was saved or
    // removed since: a key may well be stored, so no screen should ask for one.
    bool unanswered(CanonicalProvider provider) const;
    // What a screen says of a key it could not read for that reason: "The
    // keyring did not answer, so the stored <provider> key could not be read".
    static QString unansweredText(const QString& providerName);
    // Reads every provider's key again on a worker; a request while a read
    // runs is served by one more read after it.
    void refresh();
    // Reads again only when the last read left some provider unanswered.
    void refreshUnanswered();
    // A feature's own read of `provider`'s key got the keyring's answer. When
    // the last read here found the keyring silent for it, the keyring answers
    // again (released by its prompt, unlocked without a word on the bus), so
    // every key is read anew.
    void keyAnswered(CanonicalProvider provider);
    // A key was saved (`usable` when it is not blank) or removed through the store.
    void keyChanged(CanonicalProvider provider, bool usable);

signals:
    // The known set changed (or became known); on the user interface thread.
    void changed();

private slots:
    // A collection of the Secret Service changed (locked, unlocked, created).
    void secretServiceChanged(const QDBusObjectPath& collection);

private:
    struct Found {
        std::set<CanonicalProvider> present;
        std::set<CanonicalProvider> unanswered;
    };
    void startRead();
    void readFinished(Found found);
    void watchSecretService();

    mutable std::mutex m_lock;
    std::optional<std::set<CanonicalProvider>> m_present;
    std::set<CanonicalProvider> m_unanswered;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_watching = false;
    // Keys saved or removed while a read ran, and what they became: the
    // store's own word is newer than what the read found.
    std::set<CanonicalProvider> m_changedDuringRead;
    std::set<CanonicalProvider> m_usableAfterChange;
};
