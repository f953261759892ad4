/*
 * Freezes the process that owns the Secret Service name and lets it go once. The constructor stops
 * it and starts a 1 ms timer whose ticks count turns and test the release condition, and release()
 * runs from such a tick or from the destructor.
 */
#include "support/HeldKeyring.h"

#include "app/Keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>
#include <utility>

namespace wendle::test {

HeldKeyring::HeldKeyring() : HeldKeyring(std::function<bool()>{}) {}

HeldKeyring::HeldKeyring(std::function<bool()> releaseWhen)
    : m_pid(pid_t(QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets")).value()))
    , m_releaseWhen(std::move(releaseWhen))
{
    Keychain::setSecretServiceTimeout(3000);
    m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    QObject::connect(&m_ticks, &QTimer::timeout, [this] {
        ++m_turns;
        if (m_releaseWhen && m_releaseWhen())
            release();
    });
    m_ticks.start(1);
}

HeldKeyring::~HeldKeyring() { release(); }

std::function<bool()> HeldKeyring::atNextTurn()
{
    return [] { return true; };
}

void HeldKeyring::release()
{
    m_ticks.stop();
    // std::exchange sends SIGCONT only once, and only to a process this object itself stopped.
    if (m_stopped && !std::exchange(m_released, true))
        ::kill(m_pid, SIGCONT);
}

}  // namespace wendle::test
