/*
 * Turns elapsed time into a capped progress estimate and reports it on a repeating timer.
 */
#include "models/DownloadProgressEstimator.h"

#include <algorithm>

double estimatedDownloadProgress(double elapsedSeconds, qint64 expectedBytes, double bytesPerSecond)
{
    // Example: 50,000,000 bytes at 10,000,000 B/s gives 5 s. After 2 s the estimate is 0.4, and
    // after 6 s it stays at 0.9.
    const double estimatedSeconds = std::max(double(expectedBytes) / bytesPerSecond, 1.0);
    return std::min(elapsedSeconds / estimatedSeconds, 0.9);
}

DownloadProgressEstimator::DownloadProgressEstimator(qint64 expectedBytes, double bytesPerSecond,
                                                     std::chrono::milliseconds interval, DownloadProgress progress)
    : m_expectedBytes(expectedBytes), m_bytesPerSecond(bytesPerSecond), m_progress(std::move(progress))
{
    m_clock.start();
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &DownloadProgressEstimator::report);
    m_timer.start();
    // Reports once right away, so the first value arrives without waiting a full interval.
    report();
}

void DownloadProgressEstimator::report()
{
    if (m_progress)
        m_progress(estimatedDownloadProgress(double(m_clock.elapsed()) / 1000.0, m_expectedBytes, m_bytesPerSecond));
}
