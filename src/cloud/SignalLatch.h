#pragma once

#include <QCoro/QCoroSignal>
#include <QObject>

// Joins several signals into one awaitable wake-up: connect any of them to
// fire(), then co_await fired(). Only fires that happen after the await began
// are seen, so connect sources whose signals come from the event loop.
class SignalLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    auto fired() { return qCoro(this, &SignalLatch::triggered); }

public slots:
    void fire() { emit triggered(); }

signals:
    void triggered();
};
