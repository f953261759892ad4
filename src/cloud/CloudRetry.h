#pragma once

#include "base/WendleLog.h"
#include "cloud/CloudContext.h"
#include "cloud/CloudTranscriptionError.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace CloudRetry {

// Runs the operation until it succeeds, at most maxAttempts times (at least
// once). Only a transient CloudTranscriptionError is tried again, after the
// wait delays[min(i, last)]; every other error, cancellation included, ends
// the loop at once. The operation builds its request anew on every call.
template<typename T>
QCoro::Task<T> withRetry(int maxAttempts, std::vector<std::chrono::milliseconds> delays, CloudContext context,
                         std::function<QCoro::Task<T>()> operation)
{
    const int attempts = std::max(maxAttempts, 1);
    const auto waitAfter = [&delays](int attempt) {
        if (delays.empty())
            return std::chrono::milliseconds(0);
        return delays[std::min<size_t>(size_t(attempt), delays.size() - 1)];
    };
    for (int i = 0;; ++i) {
        context.throwIfCancelled();
        std::optional<T> result;
        try {
            result = co_await operation();
        } catch (const CloudTranscriptionError& error) {
            if (!error.isTransient() || i == attempts - 1)
                throw;
            WendleLog::log(QStringLiteral("Cloud STT retry %1/%2 in %3s — %4")
                               .arg(i + 2)
                               .arg(maxAttempts)
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(waitAfter(i)).count())
                               .arg(error.errorDescription()));
        }
        if (result)
            co_return std::move(*result);
        // The wait happens outside the handler: a coroutine cannot suspend in one.
        co_await context.clock->sleep(waitAfter(i), context.cancel);
        context.throwIfCancelled();
    }
}

}  // namespace CloudRetry
