/*
 * Shows notices through the freedesktop notification service and turns its ActionInvoked and
 * NotificationClosed signals into responseReceived. Notify is asynchronous, so the server id is
 * known only from the reply. m_shown maps the app's identifier to that id for replacing and
 * removing, and m_pending maps the id to the category and user info an answer needs. m_inFlight
 * counts unanswered Notify calls per identifier, and m_removeOnAnswer marks identifiers removed
 * while a call was still out, so the notice is closed as soon as its id arrives.
 */
#include "platform/desktop/FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr uint closedByUser = 2;

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection, QObject* parent)
    : NotificationCenter(parent)
    , m_connection(std::move(connection))
{
    m_connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopNotifications::post(const UserNotification& notification)
{
    // The server expects alternating identifiers and labels; "default" is the
    // click on the notice itself and gets no visible button.
    QStringList actions{NotificationActions::defaultAction, QString()};
    for (const NotificationAction& action : notification.actions)
        actions << action.identifier << action.title;

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("wendle"));
    // In the notification spec, urgency 1 is normal, and the timeout of -1 below leaves expiry to
    // the server.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));

    // A value of 0 asks the server for a new notice; a known id replaces the one shown for this
    // identifier.
    const uint replaces = notification.identifier.isEmpty() ? 0 : m_shown.value(notification.identifier, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << replaces << QStringLiteral("wendle") << notification.title
         << notification.body << actions << hints << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    const Pending pending{notification.category, notification.userInfo};
    const QString identifier = notification.identifier;
    if (!identifier.isEmpty()) {
        // A new post also clears an earlier removal request, so the answers to older calls are no
        // longer closed on arrival.
        ++m_inFlight[identifier];
        m_removeOnAnswer.remove(identifier);
    }
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, pending, identifier, replaces](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // The count drops even for failed replies, so a failed call does not stay counted;
                // the entry goes away at zero.
                if (!identifier.isEmpty() && --m_inFlight[identifier] <= 0)
                    m_inFlight.remove(identifier);
                if (!reply.isValid())
                    return;
                // The identifier was removed while this call was out. The flag stays while another
                // call for it is still unanswered, so that call's notice is closed too.
                if (m_removeOnAnswer.contains(identifier)) {
                    if (!m_inFlight.contains(identifier))
                        m_removeOnAnswer.remove(identifier);
                    m_pending.remove(replaces);
                    close(reply.value());
                    return;
                }
                // The server may answer a replace with a different id, and then the old id's entry
                // is dropped. For example, replaces 7 with reply 9 leaves only 9 in m_pending.
                if (replaces != 0 && replaces != reply.value())
                    m_pending.remove(replaces);
                m_pending.insert(reply.value(), pending);
                if (!identifier.isEmpty())
                    m_shown.insert(identifier, reply.value());
            });
}

void FreedesktopNotifications::remove(const QString& identifier)
{
    if (m_inFlight.contains(identifier))
        m_removeOnAnswer.insert(identifier);
    const auto it = m_shown.constFind(identifier);
    if (it == m_shown.constEnd())
        return;
    const uint id = *it;
    m_shown.erase(it);
    close(id);
}

void FreedesktopNotifications::close(uint id)
{
    // Closed by the app: not an answer of the user.
    m_pending.remove(id);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << id;
    m_connection.asyncCall(call);
}

void FreedesktopNotifications::checkAvailability(std::function<void(bool available)> done)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Any error reply, including one for a missing service, reports the service as
        // unavailable.
        done(!w->isError());
    });
}

void FreedesktopNotifications::forgetShown(uint id)
{
    // A linear scan over the values; only the first identifier mapped to this id is removed.
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        if (*it == id) {
            m_shown.erase(it);
            return;
        }
    }
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    forgetShown(id);
    // Taking the entry out means the close that servers send after an action
    // is not also read as a dismissal.
    const auto it = m_pending.constFind(id);
    if (it == m_pending.constEnd())
        return;
    const Pending pending = *it;
    m_pending.erase(it);
    emit responseReceived({pending.category, actionKey, pending.userInfo});
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    forgetShown(id);
    const auto it = m_pending.constFind(id);
    if (it == m_pending.constEnd())
        return;
    const Pending pending = *it;
    m_pending.erase(it);
    // In the spec, reason 2 means the user dismissed the notice. Expiry and other reasons drop the
    // entry without a response.
    if (reason == closedByUser)
        emit responseReceived({pending.category, NotificationActions::dismissAction, pending.userInfo});
}
