#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Keyring calls on one item that must land in the order they were made, each
// run off the caller's thread. A keyring call waits for as long as the
// keyring takes (up to its time-out while an unlock prompt is open), so the
// window thread never makes one itself; and calls started on the shared
// worker pool may reach the keyring in any order, which lets a sign-out's
// delete land after the next sign-in's save. Here they run one at a time on a
// worker of their own, first made first run.
class OrderedKeyringCalls {
public:
    OrderedKeyringCalls() { m_worker.setMaxThreadCount(1); }
    OrderedKeyringCalls(const OrderedKeyringCalls&) = delete;
    OrderedKeyringCalls& operator=(const OrderedKeyringCalls&) = delete;

    // `call`'s result, once every call queued before it has run. The future
    // comes from a promise, not from QtConcurrent::run: one waiting on a
    // QtConcurrent future runs its call at once on the waiting thread when
    // it has not started yet, ahead of the calls queued before it.
    template <typename Call>
    QFuture<std::invoke_result_t<Call>> queue(Call call)
    {
        using Result = std::invoke_result_t<Call>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_worker.start([promise, call = std::move(call)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                call();
            } else {
                promise->addResult(call());
            }
            promise->finish();
        });
        return future;
    }

    // Waits until every queued call has run: for tests whose store must
    // outlive the calls that use it.
    void waitForDone() { m_worker.waitForDone(); }

private:
    QThreadPool m_worker;
};
