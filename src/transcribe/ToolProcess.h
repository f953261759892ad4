#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class CancellationToken;

// One run of an outside tool: no shell, in a process group of its own so the
// tool's children go with it. At the time limit, on cancellation, or when the
// runner is destroyed, the group gets SIGTERM and, if still there after the
// grace period, SIGKILL.
namespace ToolProcess {

struct Outcome {
    enum class End { exited, timedOut, cancelled, failedToStart };
    End end = End::exited;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    QString startError;  // the system's reason for a refused launch
};

struct Limits {
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds killGrace{5000};
};

// Returns once the process has ended (or never started).
QCoro::Task<Outcome> run(QString program, QStringList arguments, Limits limits, std::shared_ptr<CancellationToken> cancel);

// Ends every tool group still running (the app is quitting): SIGKILL.
void killAll();

}  // namespace ToolProcess
