#pragma once

#include "models/ModelManaging.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// Estimated progress of a model fetch when only its expected size is known:
// elapsed time over the time the size takes at an assumed rate (at least one
// second), never above 0.9 until the fetch ends.
double estimatedDownloadProgress(double elapsedSeconds, qint64 expectedBytes, double bytesPerSecond);

// Reports the estimate at once and then once per interval until destroyed.
class DownloadProgressEstimator : public QObject {
    Q_OBJECT
public:
    DownloadProgressEstimator(qint64 expectedBytes, double bytesPerSecond, std::chrono::milliseconds interval,
                              DownloadProgress progress);

private:
    void report();

    qint64 m_expectedBytes;
    double m_bytesPerSecond;
    DownloadProgress m_progress;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
