#pragma once

#include "platform/desktop/NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>

// Notices through the desktop's org.freedesktop.Notifications service. An
// action button or a click on the notice comes back as that action; a close by
// the user (reason 2) as the dismiss action; expiry and closes by the app are
// not answers and are dropped.
class FreedesktopNotifications : public NotificationCenter {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject* parent = nullptr);

    void post(const UserNotification& notification) override;

    // Notices shown and not yet answered or closed.
    int pendingCount() const { return int(m_pending.size()); }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending {
        QString category;
        QVariantMap userInfo;
    };

    QDBusConnection m_connection;
    QHash<uint, Pending> m_pending;
};
