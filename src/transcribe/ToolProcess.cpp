/*
 * Runs an outside program as a coroutine. The child joins a process group of its own before it
 * executes, and the coroutine waits on a SignalLatch that the start, finish and failed-start
 * handlers fire. Output from both pipes is appended as it arrives. After the launch, the group's
 * pid is kept in a set under a mutex, so killAll can SIGKILL every group still running; run
 * removes it once the process finishes. A deadline or a cancellation sends SIGTERM and arms a
 * SIGKILL after the grace period, and the first of the two decides how the end is reported.
 */
#include "transcribe/ToolProcess.h"

#include "cloud/CancellationToken.h"
#include "cloud/SignalLatch.h"

#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ToolProcess {
namespace {

// Guards the set returned by runningGroups; every read and write of that set takes this lock.
QMutex groupsLock;
QSet<qint64>& runningGroups()
{
    static QSet<qint64> groups;
    return groups;
}

void signalGroup(qint64 pid, int signal)
{
    // A negative pid makes kill address the whole group. A pid of 0 is skipped because kill would
    // then signal the caller's own group.
    if (pid > 0)
        ::kill(-pid_t(pid), signal);
}

// Made outside the coroutine: the child enters a process group of its own.
void startInOwnGroup(QProcess& process, const QString& program, const QStringList& arguments)
{
    // setpgid(0, 0) makes the child's pid its group id, so signalGroup(pid) also reaches
    // descendants that stay in that group.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, arguments, QIODevice::ReadOnly);
}

}  // namespace

void killAll()
{
    const QMutexLocker lock(&groupsLock);
    for (const qint64 pid : std::as_const(runningGroups()))
        signalGroup(pid, SIGKILL);
}

QCoro::Task<Outcome> run(QString program, QStringList arguments, Limits limits, std::shared_ptr<CancellationToken> cancel)
{
    Outcome outcome;
    QProcess process;
    SignalLatch latch;
    bool started = false;
    bool finished = false;
    bool startFailed = false;
    QObject::connect(&process, &QProcess::started, &latch, [&] { started = true; latch.fire(); });
    QObject::connect(&process, &QProcess::finished, &latch, [&] { finished = true; latch.fire(); });
    QObject::connect(&process, &QProcess::errorOccurred, &latch, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            startFailed = true;
            latch.fire();
        }
    });
    // Both pipes are drained as the tool writes, so a large output never stalls it.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &latch,
                     [&] { outcome.standardOutput += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &latch,
                     [&] { outcome.standardError += process.readAllStandardError(); });

    // The launch is awaited, not waited for: a tool on a slow or hung disk
    // must not hold up the window.
    startInOwnGroup(process, program, arguments);
    // The latch is shared with the finish handler, so the condition is checked again after each
    // wake-up.
    while (!started && !startFailed)
        co_await latch.fired();
    if (startFailed) {
        outcome.end = Outcome::End::failedToStart;
        outcome.startError = process.errorString();
        co_return outcome;
    }
    // The pid is recorded only after a successful start; a failed launch never enters the set.
    const qint64 pid = process.processId();
    {
        const QMutexLocker lock(&groupsLock);
        runningGroups().insert(pid);
    }

    bool timedOut = false;
    bool cancelled = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer killTimer;
    killTimer.setSingleShot(true);
    QObject::connect(&killTimer, &QTimer::timeout, &latch, [pid] { signalGroup(pid, SIGKILL); });
    const std::chrono::milliseconds grace = limits.killGrace;
    const std::chrono::milliseconds timeout = limits.timeout;
    // SIGTERM gives the tool a chance to exit on its own; SIGKILL follows only if the finish has
    // not stopped the timer first.
    const auto stop = [&] {
        signalGroup(pid, SIGTERM);
        killTimer.start(grace);
    };
    QObject::connect(&deadline, &QTimer::timeout, &latch, [&] {
        // The shared flags let only the first of deadline or cancellation act, so the stop
        // sequence runs once.
        if (!timedOut && !cancelled) {
            timedOut = true;
            stop();
        }
    });
    if (cancel) {
        QObject::connect(cancel.get(), &CancellationToken::cancelled, &latch, [&] {
            if (!timedOut && !cancelled) {
                cancelled = true;
                stop();
            }
        });
        // A token cancelled before the connection above would never reach the handler, so its
        // state is checked directly here.
        if (cancel->isCancelled()) {
            cancelled = true;
            stop();
        }
    }
    // The default timeout of 0, or any value of 0 or less, means no deadline.
    if (timeout.count() > 0)
        deadline.start(timeout);

    while (!finished)
        co_await latch.fired();

    {
        const QMutexLocker lock(&groupsLock);
        runningGroups().remove(pid);
    }
    // Whatever the tool's children left in the group goes too.
    signalGroup(pid, SIGKILL);
    // Reads whatever was still buffered when the finish signal arrived.
    outcome.standardOutput += process.readAllStandardOutput();
    outcome.standardError += process.readAllStandardError();
    // A crash reports -1 rather than Qt's exit code.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // When both flags could apply, a timeout takes precedence over a cancellation.
    outcome.end = timedOut ? Outcome::End::timedOut : cancelled ? Outcome::End::cancelled : Outcome::End::exited;
    co_return outcome;
}

}  // namespace ToolProcess
