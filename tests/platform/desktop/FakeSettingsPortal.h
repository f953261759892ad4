/*
 * Stands in for the desktop portal's Settings interface on the private session bus, serving only
 * the appearance colour-scheme value. Read() answers queries from the object under test, and
 * change() updates the stored value and broadcasts SettingChanged so subscribers follow it.
 * start() must succeed before anything can read it.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

// The desktop portal's Settings interface with one value, the colour scheme,
// on its own connection to the test's private session bus.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakeSettingsPortal(uint scheme)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
        , m_scheme(scheme)
    {
    }
    // Dropping the named connection makes the next portal's connectToBus build a new one.
    ~FakeSettingsPortal() override { QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal")); }

    bool start()
    {
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                           QDBusConnection::ExportAllSlots) &&
               m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void change(uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The signal carries the value in a single variant, unlike Read's double wrapping.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(m_scheme));
        m_connection.send(signal);
    }

public slots:
    // Like the real portal, Read wraps the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // Any other namespace or key gets an empty string, wrapped the same way as the real value.
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
    QDBusConnection m_connection;
    uint m_scheme;
};
