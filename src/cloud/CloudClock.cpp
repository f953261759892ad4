/*
 * Live clock. now() measures time from one timer that starts on the first call. sleep() awaits a
 * latch that fires on whichever comes first: the single-shot timer or the token's cancelled
 * signal.
 */
#include "cloud/CloudClock.h"

#include "cloud/CancellationToken.h"
#include "cloud/SignalLatch.h"

#include <QElapsedTimer>
#include <QTimer>

std::chrono::milliseconds SystemCloudClock::now() const
{
    // The static is initialised once, so every reading shares one origin and the first call
    // returns about zero.
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return std::chrono::milliseconds(origin.elapsed());
}

QCoro::Task<> SystemCloudClock::sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken> cancel)
{
    // A token that is already cancelled will not signal again, so the wait returns at once instead
    // of running out the timer.
    if (cancel && cancel->isCancelled())
        co_return;
    SignalLatch latch;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &latch, &SignalLatch::fire);
    if (cancel)
        QObject::connect(cancel.get(), &CancellationToken::cancelled, &latch, &SignalLatch::fire);
    timer.start(duration);
    co_await latch.fired();
}
