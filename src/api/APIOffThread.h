#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <utility>

// Blocking work of a request (decoding, files, the keychain) runs on the
// thread pool; the outcome carries its exception back to the awaiting
// coroutine, which rethrows it with take().
template <typename T>
struct APIWorkResult {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <typename F>
auto onThreadPool(F work) -> QFuture<APIWorkResult<decltype(work())>>
{
    using T = decltype(work());
    return QtConcurrent::run([work = std::move(work)]() mutable {
        APIWorkResult<T> result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}
