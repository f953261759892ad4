#pragma once

#include <chrono>

// Waiting steps and deadlines of the recogniser sharing, injectable so tests
// run them in a moment without changing their order of events.
struct ModelManagerTiming {
    std::chrono::milliseconds liveWaitStep{50};
    std::chrono::milliseconds chunkWaitStep{100};
    std::chrono::milliseconds chunkDeadline{70000};
    std::chrono::milliseconds releaseWaitStep{50};
    std::chrono::milliseconds releaseDeadline{70000};
};
