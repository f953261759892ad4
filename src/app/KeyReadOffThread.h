#pragma once

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

// A stored key read on the worker pool. A keyring read waits for as long as
// the keyring takes (up to its time-out while an unlock prompt is open), so
// code on the window thread never calls a key lookup itself: it awaits this
// future (co_await or then: result() on a read not yet started runs it on
// the waiting thread), or takes a key's mere presence from
// ProviderKeyPresence. Stores, and reads that must see them in order, go
// through OrderedKeyringCalls instead. `lookup` is any callable that gives
// the key, or none.
template <typename Lookup>
QFuture<std::optional<QString>> readKeyOffThread(Lookup lookup)
{
    return QtConcurrent::run([lookup = std::move(lookup)]() -> std::optional<QString> { return lookup(); });
}

// The same for a lookup that gives `provider`'s key.
template <typename Lookup, typename Provider>
QFuture<std::optional<QString>> readKeyOffThread(Lookup lookup, Provider provider)
{
    return readKeyOffThread([lookup = std::move(lookup), provider] { return lookup(provider); });
}
