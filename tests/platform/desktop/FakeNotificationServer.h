/*
 * Stands in for a desktop notification server on the private session bus, exporting its public
 * slots as the Notifications D-Bus methods. Notify() records each call as a Notice and hands out
 * ids, while invokeAction() and close() let a test emit the signals a user's answer produces.
 * CloseNotification() from the app is logged in closedByApp and answered with a close of reason 3.
 * start() must succeed before clients can reach it.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server on its own connection to the test's private session
// bus, speaking org.freedesktop.Notifications. It records each notice and
// sends the signals a real server sends when the user answers.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationServer()
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {
    }
    // Releasing the name and disconnecting the named connection lets the next test's server
    // register and get a fresh connection instead of reusing this one.
    ~FakeNotificationServer() override
    {
        m_connection.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    bool start()
    {
        // The object is registered before the name is claimed, so a client that sees the name
        // finds the methods; if registration fails the name is not claimed.
        return m_connection.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots) &&
               m_connection.registerService(serviceName());
    }

    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

    const QList<Notice>& notices() const { return m_notices; }
    // Ids the app asked to close, in call order.
    QList<uint> closedByApp;

    void invokeAction(uint id, const QString& action) { emitSignal(QStringLiteral("ActionInvoked"), {id, action}); }
    void close(uint id, uint reason) { emitSignal(QStringLiteral("NotificationClosed"), {id, reason}); }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(appIcon) Q_UNUSED(timeout)
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        m_notices.append({id, appName, summary, body, actions, hints});
        return id;
    }
    void CloseNotification(uint id)
    {
        closedByApp.append(id);
        close(id, 3);
    }
    // QtDBus sends non-const reference parameters as extra output arguments after the return
    // value.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Wendle tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        // The interface name is the same string as the service name, so serviceName() serves for
        // both.
        QDBusMessage signal = QDBusMessage::createSignal(objectPath(), serviceName(), name);
        signal.setArguments(arguments);
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
    QList<Notice> m_notices;
    // Starting at 100 makes the first id 101, never the 0 that Notify reads as "replace nothing".
    uint m_lastId = 100;
};
