#pragma once

#include <QObject>

#include <coroutine>

// Joins several signals into one awaitable wake-up: connect any of them to
// fire(), then co_await fired(). Only fires that happen while a coroutine
// waits are seen, so the waiter re-checks its state before each wait. The
// waiter resumes from the event loop, never inside the signal's emission, so
// it may delete the signal's sender or this latch.
class SignalLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SignalLatch() override;

    struct Awaiter {
        SignalLatch* latch;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { latch->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter fired() { return Awaiter{this}; }

public slots:
    void fire();

private:
    std::coroutine_handle<> m_waiter;
};
