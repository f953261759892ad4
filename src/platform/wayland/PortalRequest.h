#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>

// The XDG desktop portal's way of answering: a method returns at once with
// the path of a Request object, and the answer comes later as that object's
// Response signal (after a dialog, say). The Response is watched before the
// call is made, at the path the portal will use, so no answer is missed.
namespace wayland::portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

// Response codes: 0 the user agreed, 1 cancelled, 2 anything else. A call
// that failed or was never answered in time reports 2.
struct Answer {
    uint code = 2;
    QVariantMap results;
    QString error;  // the D-Bus error of a call that failed
    bool ok() const { return code == 0; }
};

// Calls `interface`.`method` with `arguments` followed by `options`, to which
// the request's handle token is added; `done` gets the answer on the calling
// thread, unless `context` is gone by then.
void request(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
             QObject* context, std::function<void(const Answer&)> done,
             std::chrono::milliseconds timeout = std::chrono::minutes(2));

// A fresh token for handles this process asks for.
QString newToken();

// The version the portal reports for `interface`, or 0 when the session bus
// has no portal or the portal does not offer it.
uint interfaceVersion(const QString& interface);

// The session handle of a CreateSession answer (sent as a string or a path).
QDBusObjectPath sessionHandle(const Answer& answer);

// Ends a portal session this process opened, if it opened one; nothing waits.
void closeSession(const QDBusObjectPath& session);

}  // namespace wayland::portal
