#pragma once

#include "app/ProviderCredentialStore.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <functional>

// An in-memory key store that can be told to fail its reads (a locked
// keyring), its writes or its deletions, and records what it was asked.
// Reads may come from worker threads.
class ScriptedKeyStore : public UnifiedKeyStore {
public:
    // A read still running on a worker must not outlive the store it reads.
    ~ScriptedKeyStore() override { QThreadPool::globalInstance()->waitForDone(); }

    std::optional<QString> load(CanonicalProvider provider) const override
    {
        if (beforeRead)
            beforeRead();
        const QMutexLocker lock(&readsLock);
        readThreads << QThread::currentThread();
        if (failReads || !keys.contains(provider))
            return std::nullopt;
        return keys.value(provider);
    }
    bool save(const QString& key, CanonicalProvider provider) override
    {
        const QMutexLocker lock(&readsLock);
        calls << QStringLiteral("save ") + CanonicalProviders::rawValue(provider);
        if (failWrites)
            return false;
        keys.insert(provider, key);
        return true;
    }
    bool remove(CanonicalProvider provider) override
    {
        const QMutexLocker lock(&readsLock);
        calls << QStringLiteral("remove ") + CanonicalProviders::rawValue(provider);
        if (failWrites)
            return false;
        keys.remove(provider);
        return true;
    }

    QMap<CanonicalProvider, QString> keys;
    QStringList calls;
    // The thread of every read, in order.
    mutable QList<QThread*> readThreads;
    // Held by every read, save and removal: reads come from workers.
    mutable QMutex readsLock;
    // Runs first in every read, on the reading thread: a slow keyring.
    std::function<void()> beforeRead;
    bool failReads = false;
    bool failWrites = false;
};

// Waits until a card's key field holds what the store answered.
template <typename Card>
bool keyRead(const Card& card)
{
    return wendle::test::waitUntil([&] { return !card.isReadingKey(); });
}
