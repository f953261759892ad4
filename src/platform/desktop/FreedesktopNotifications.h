#pragma once

#include "platform/desktop/NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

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
    void remove(const QString& identifier) override;
    // A server that answers GetServerInformation can show notices.
    void checkAvailability(std::function<void(bool available)> done) override;

    // Notices shown and not yet answered or closed.
    int pendingCount() const { return int(m_pending.size()); }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void forgetShown(uint id);
    void close(uint id);

    struct Pending {
        QString category;
        QVariantMap userInfo;
    };

    QDBusConnection m_connection;
    QHash<uint, Pending> m_pending;
    QHash<QString, uint> m_shown;     // request identifier -> the server's id
    QHash<QString, int> m_inFlight;   // posts not answered yet, by identifier
    QSet<QString> m_removeOnAnswer;   // taken away while their post was in flight
};
