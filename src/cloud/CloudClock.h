#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class CancellationToken;

// Time as the retry and polling loops see it. The live clock is the monotonic
// system clock; tests use one whose waits pass at once.
class CloudClock {
public:
    virtual ~CloudClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    // Returns when the wait is over or the token is cancelled, whichever comes
    // first; the caller checks the token afterwards.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken> cancel) = 0;
};

class SystemCloudClock final : public CloudClock {
public:
    std::chrono::milliseconds now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken> cancel) override;
};
