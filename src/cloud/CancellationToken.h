#pragma once

#include <QObject>

// Lets the owner of a request stop it: an open HTTP request is aborted, a
// wait ends early, and the flow ends with CloudCancelledError. Lives on the
// thread of the requests it stops.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
