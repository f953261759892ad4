/*
 * Mirrors a cross-thread flag into a CancellationToken by polling it on a timer, starting from the
 * thread that builds the watch.
 */
#include "models/CancelFlagWatch.h"

#include "cloud/CancellationToken.h"

#include <chrono>

namespace {

// Short against a request's seconds, long enough to cost nothing.
constexpr std::chrono::milliseconds kLookInterval{100};

}  // namespace

CancelFlagWatch::CancelFlagWatch(RecognitionCancel flag) : m_flag(std::move(flag))
{
    if (!m_flag)
        return;
    m_token = std::make_shared<CancellationToken>();
    if (m_flag->load()) {
        m_token->cancel();
        return;
    }
    // The token is the connection's context, and the timer is a member, so polling stops once the
    // watch is destroyed.
    QObject::connect(&m_timer, &QTimer::timeout, m_token.get(), [this] {
        if (!m_flag->load())
            return;
        m_timer.stop();
        m_token->cancel();
    });
    m_timer.start(kLookInterval);
}

CancelFlagWatch::~CancelFlagWatch() = default;
