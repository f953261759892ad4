#pragma once

#include "engines/parakeet/EngineError.h"

#include <atomic>

namespace wendle::parakeet {

// Raised from any thread, it stops a recognition before its next encoder
// block or decoder step. Null: the work is never stopped.
using CancelFlag = const std::atomic<bool>*;

inline void throwIfCancelled(CancelFlag cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw EngineError(EngineError::Kind::Cancelled, "The recognition was cancelled");
}

}  // namespace wendle::parakeet
