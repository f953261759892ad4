/*
 * Makes portal method calls that answer through an org.freedesktop.portal.Request object. request
 * works out the Request's object path from the bus's unique name and a fresh handle token,
 * subscribes a ResponseWatch to that path's Response signal, and only then sends the call. The
 * watch hands the caller one Answer: the Response, the call's D-Bus error or a timeout, whichever
 * comes first. Because the watch is parented to the caller's context object, the callback does not
 * run once that object is deleted.
 */
#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace wayland::portal {
namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives one Response and hands it on once.
class ResponseWatch : public QObject {
    Q_OBJECT
public:
    ResponseWatch(QString requestPath, std::function<void(const Answer&)> done, QObject* context)
        : QObject(context), path_(std::move(requestPath)), done_(std::move(done))
    {
        QDBusConnection::sessionBus().connect(service, path_, requestInterface, QStringLiteral("Response"), this,
                                              SLOT(respond(uint, QVariantMap)));
    }
    ~ResponseWatch() override
    {
        QDBusConnection::sessionBus().disconnect(service, path_, requestInterface, QStringLiteral("Response"), this,
                                                 SLOT(respond(uint, QVariantMap)));
    }

    // Moving the callback out and clearing done_ before calling it makes a later Response, error
    // or timeout return here without effect. deleteLater defers the deletion until control is back
    // in the event loop.
    void finish(const Answer& answer)
    {
        if (!done_)
            return;
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        done(answer);
    }

public slots:
    void respond(uint code, const QVariantMap& results) { finish(Answer{code, results, {}}); }

private:
    QString path_;
    std::function<void(const Answer&)> done_;
};

// Example: the unique name ":1.42" becomes "1_42", the form the Request path uses.
QString senderPart()
{
    QString unique = QDBusConnection::sessionBus().baseService();
    unique.remove(0, 1);  // the leading ':'
    unique.replace(QLatin1Char('.'), QLatin1Char('_'));
    return unique;
}

}  // namespace

QString newToken()
{
    return QStringLiteral("wendle%1").arg(QRandomGenerator::global()->generate());
}

void request(const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options,
             QObject* context, std::function<void(const Answer&)> done, std::chrono::milliseconds timeout)
{
    const QString token = newToken();
    // The portal builds the Request path from this token, so the path below matches the one the
    // Response will come from.
    options.insert(QStringLiteral("handle_token"), token);
    const QString requestPath = path + QStringLiteral("/request/") + senderPart() + QLatin1Char('/') + token;
    // Subscribed before the call goes out, so a Response that follows the reply quickly is not
    // missed.
    auto* watch = new ResponseWatch(requestPath, std::move(done), context);
    QPointer<ResponseWatch> guard(watch);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    QVariantList all = arguments;
    all << options;
    call.setArguments(all);
    // The pending watcher and the timer are tied to the watch, and the QPointer guard turns late
    // callbacks into no-ops once the watch is gone.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), watch);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, watch, [guard](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (guard && w->isError())
            guard->finish(Answer{2, {}, w->error().name() + QStringLiteral(": ") + w->error().message()});
    });
    QTimer::singleShot(timeout, watch, [guard] {
        if (guard)
            guard->finish(Answer{2, {}, QStringLiteral("no answer in time")});
    });
}

uint interfaceVersion(const QString& interface)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Blocks the caller for up to 3000 ms. No bus, an error or an empty reply gives 0.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

QDBusObjectPath sessionHandle(const Answer& answer)
{
    const QVariant handle = answer.results.value(QStringLiteral("session_handle"));
    if (handle.canConvert<QDBusObjectPath>() && !handle.value<QDBusObjectPath>().path().isEmpty())
        return handle.value<QDBusObjectPath>();
    // A handle that does not convert to a non-empty object path is read in its string form, so a
    // missing handle gives an empty path.
    return QDBusObjectPath(handle.toString());
}

void closeSession(const QDBusObjectPath& session)
{
    // An empty path stands for no session, and nothing is sent. Otherwise NoBlock sends Close
    // without waiting for a reply.
    if (session.path().isEmpty())
        return;
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(service, session.path(),
                                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                                      QStringLiteral("Close")),
                                       QDBus::NoBlock);
}

}  // namespace wayland::portal

#include "PortalRequest.moc"
