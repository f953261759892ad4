#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

// Blocking calls run on the worker pool. The result carries the call's own
// exception back to the awaiting coroutine, which rethrows it with take()
// (a plain exception cannot cross a QFuture). Make the work's lambda in a
// plain function, not inside the coroutine that awaits it.
//
// Copies share one outcome: awaiting a QFuture copies its result, and the
// future keeps its own copy for as long as it lives, so a value held by copy
// (an hour of decoded samples, an upload) would be duplicated on the
// awaiting thread and kept alive by the future. take() moves the value out
// of the shared outcome instead; call it once.
template <typename T>
class OffThreadResult {
public:
    OffThreadResult() : m_outcome(std::make_shared<Outcome>()) {}

    void set(T value) { m_outcome->value.emplace(std::move(value)); }
    void setError(std::exception_ptr error) { m_outcome->error = std::move(error); }

    T take()
    {
        if (m_outcome->error)
            std::rethrow_exception(m_outcome->error);
        T value = std::move(*m_outcome->value);
        m_outcome->value.reset();
        return value;
    }

private:
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    std::shared_ptr<Outcome> m_outcome;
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
            result.set(work());
        } catch (...) {
            result.setError(std::current_exception());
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
