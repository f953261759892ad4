/*
 * Routes SIGTERM and SIGINT through a socket pair. The handler writes the signal number into one
 * end, and a QSocketNotifier on the other end wakes the Qt event loop, which logs the signal and
 * quits.
 */
#include "base/QuitSignals.h"

#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {
namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

void install()
{
    // A second call, or one before the application exists, does nothing.
    if (g_pipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        WendleLog::log(QStringLiteral("QuitSignals: cannot watch for termination signals"));
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        // The byte is the signal number, for example 15 for SIGTERM on Linux.
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &byte, 1);
        WendleLog::log(QStringLiteral("QuitSignals: received signal ") + QString::number(static_cast<int>(byte)) +
                       QStringLiteral(", quitting"));
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace QuitSignals
