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
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << uint(0) << QStringLiteral("wendle") << notification.title
         << notification.body << actions << hints << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    const Pending pending{notification.category, notification.userInfo};
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, pending](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            m_pending.insert(reply.value(), pending);
    });
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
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
    const auto it = m_pending.constFind(id);
    if (it == m_pending.constEnd())
        return;
    const Pending pending = *it;
    m_pending.erase(it);
    if (reason == closedByUser)
        emit responseReceived({pending.category, NotificationActions::dismissAction, pending.userInfo});
}
