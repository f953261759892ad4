#pragma once

#include "support/TestSupport.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace wendle::test {

// What a coroutine gave, or the text of the error it threw.
template <typename T>
struct Finished {
    std::optional<T> value;
    QString error;
};

// Runs a coroutine to its end on the event loop.
template <typename T>
Finished<T> await(QCoro::Task<T> task)
{
    auto result = std::make_shared<Finished<T>>();
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> task, std::shared_ptr<Finished<T>> result, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        try {
            result->value = co_await std::move(task);
        } catch (const std::exception& e) {
            result->error = QString::fromUtf8(e.what());
        }
        *done = true;
    }(std::move(task), result, done);
    EXPECT_TRUE(waitUntil([&] { return *done; }, std::chrono::seconds(120)));
    return *result;
}

// The error text a coroutine without a value threw, or an empty text.
inline QString awaitVoid(QCoro::Task<void> task)
{
    auto wrapped = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    }(std::move(task));
    return await(std::move(wrapped)).error;
}

}  // namespace wendle::test
