#pragma once

#include "app/CanonicalProvider.h"

#include <QObject>

#include <mutex>
#include <optional>
#include <set>

// Which providers have a usable key, known without asking the keyring each
// time someone wants to know: read for every provider off the user interface
// thread, then kept in step by the key store's own saves and removals. Lives
// on the user interface thread; `known`, `refresh` and `keyChanged` may be
// called from any thread.
class ProviderKeyPresence : public QObject {
    Q_OBJECT
public:
    static ProviderKeyPresence& shared();

    // The providers with a usable key; none until the first read has finished.
    std::optional<std::set<CanonicalProvider>> known() const;
    // Reads every provider's key again on a worker; a request while a read
    // runs is served by one more read after it.
    void refresh();
    // A key was saved (`usable` when it is not blank) or removed through the store.
    void keyChanged(CanonicalProvider provider, bool usable);

signals:
    // The known set changed (or became known); on the user interface thread.
    void changed();

private:
    void startRead();
    void readFinished(std::set<CanonicalProvider> present);

    mutable std::mutex m_lock;
    std::optional<std::set<CanonicalProvider>> m_present;
    bool m_reading = false;
    bool m_readAgain = false;
    // Keys saved or removed while a read ran, and what they became: the
    // store's own word is newer than what the read found.
    std::set<CanonicalProvider> m_changedDuringRead;
    std::set<CanonicalProvider> m_usableAfterChange;
};
