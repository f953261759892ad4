/*
 * fire resumes the one waiting coroutine on a later event-loop turn; a fire with no waiter is
 * dropped.
 */
#include "cloud/SignalLatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

SignalLatch::~SignalLatch() = default;

void SignalLatch::fire()
{
    if (!m_waiter)
        return;
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}
