#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace wendle::test {

template <typename T>
TaskOutcome<T> finish(QCoro::Task<T> task)
{
    auto outcome = start(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->finished; }));
    return *outcome;
}

}  // namespace wendle::test
