#pragma once

#include "support/TestSupport.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace wendle::test {

// A coroutine run to its end on the event loop: its value, or the exception
// it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    QString errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

template <typename T>
Outcome<T> runToEnd(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        try {
            outcome->value = co_await std::move(task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        *done = true;
    }(std::move(task), outcome, done);
    EXPECT_TRUE(waitUntil([&] { return *done; }, timeout));
    return *outcome;
}

// A coroutine without a value: true once it ended without throwing.
inline Outcome<bool> runToEnd(QCoro::Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return runToEnd([](QCoro::Task<void> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    }(std::move(task)), timeout);
}

}  // namespace wendle::test
