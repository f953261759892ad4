#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

// Calls `done` with the future's result on the context's thread once the
// future has one; never when it ends without one (cancelled or failed) or
// when the context is destroyed first. QFuture::then(context, ...) promises
// the same, but in Qt 6.4 its worker posts to a context it does not hold, so
// a context destroyed at that moment crashes the process. Here a watcher,
// the context's child, hears of the finish as an event, and its destruction
// detaches it from the future under the future's own lock.
template <typename T, typename Done>
void whenFinished(const QFuture<T>& future, QObject* context, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         const QFuture<T> finished = watcher->future();
                         if (!finished.isCanceled() && finished.resultCount() > 0)
                             done(finished.result());
                     });
    watcher->setFuture(future);
}
