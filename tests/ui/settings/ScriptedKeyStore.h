#pragma once

#include "app/ProviderCredentialStore.h"
#include "support/TestSupport.h"
#include "ui/settings/KeyField.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <set>

// An in-memory key store that can be told to fail its reads (a locked
// keyring), its writes or its deletions, and records what it was asked.
// Reads may come from worker threads.
class ScriptedKeyStore : public UnifiedKeyStore {
public:
    // A read or write still running on a worker must not outlive the store it uses.
    ~ScriptedKeyStore() override
    {
        KeyField::waitForKeyringCalls();
        QThreadPool::globalInstance()->waitForDone();
    }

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
    // A failed read is one the keyring did not answer, as a locked one.
    Loaded loadAnswering(CanonicalProvider provider) const override
    {
        std::optional<QString> key = load(provider);
        const QMutexLocker lock(&readsLock);
        return {!failReads, std::move(key)};
    }
    bool save(const QString& key, CanonicalProvider provider) override
    {
        const QMutexLocker lock(&readsLock);
        calls << QStringLiteral("save ") + CanonicalProviders::rawValue(provider);
        saveThreads << QThread::currentThread();
        if (failWrites) {
            unsaved.insert(provider);
            return false;
        }
        unsaved.erase(provider);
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

    std::optional<QString> unsavedReason(CanonicalProvider provider) const override
    {
        const QMutexLocker lock(&readsLock);
        if (unsaved.count(provider) == 0)
            return std::nullopt;
        return QStringLiteral("the test keyring refused it");
    }

    QMap<CanonicalProvider, QString> keys;
    // The providers whose last save failed.
    std::set<CanonicalProvider> unsaved;
    // The thread of every save, in order.
    QList<QThread*> saveThreads;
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
