#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <utility>

// Blocking calls run on the worker pool. The result carries the call's own
// exception back to the awaiting coroutine, which rethrows it with take()
// (a plain exception cannot cross a QFuture). Make the work's lambda in a
// plain function, not inside the coroutine that awaits it.
template <typename T>
struct OffThreadResult {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// On a pool of the caller's choosing, for work that must not queue behind
// (or hold up) what runs on the shared one.
template <typename F>
auto runOffThread(QThreadPool* pool, F work) -> QFuture<OffThreadResult<decltype(work())>>
{
    using T = decltype(work());
    return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        OffThreadResult<T> result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

// On the shared worker pool.
template <typename F>
auto runOffThread(F work) -> QFuture<OffThreadResult<decltype(work())>>
{
    return runOffThread(QThreadPool::globalInstance(), std::move(work));
}
