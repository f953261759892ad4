#pragma once

#include <QFuture>
#include <QHash>
#include <QUuid>

#include <functional>

// Runs the export work of one entry strictly in the order it was asked for,
// on the worker pool, while different entries export side by side. The work
// of a later request therefore writes last, and it carries the entry as it
// was stored when it was asked for. Lives on the main thread.
class ExportLanes {
public:
    // `work` must not throw: a failure is part of its result.
    template <typename T>
    QFuture<T> run(const QUuid& id, std::function<T()> work)
    {
        QFuture<void> previous = m_tails.value(id, QtFuture::makeReadyFuture());
        QFuture<T> next = previous.then(QtFuture::Launch::Async, [work = std::move(work)] { return work(); });
        m_tails.insert(id, QFuture<void>(next));
        return next;
    }

private:
    QHash<QUuid, QFuture<void>> m_tails;
};
