/*
 * Locks and checks the default Secret Service collection over the session bus. Both operations
 * first resolve the "default" alias to the collection's own object path. lock() then calls the
 * service's Lock on that path and confirms the result through locked(), which reads the
 * collection's Locked property.
 */
#include "support/LockedKeyring.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace wendle::test::LockedKeyring {
namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");

QDBusInterface service()
{
    return QDBusInterface(secrets, QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
}

// The default collection's own path (the alias path names no collection to lock).
QDBusObjectPath defaultCollection()
{
    QDBusInterface secretService = service();
    const QDBusReply<QDBusObjectPath> alias = secretService.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    return alias.isValid() ? alias.value() : QDBusObjectPath();
}

}  // namespace

bool lock()
{
    const QDBusObjectPath collection = defaultCollection();
    // An empty path means ReadAlias failed, and "/" is the Secret Service's path for no object;
    // either way there is no collection to lock.
    if (collection.path().isEmpty() || collection.path() == QLatin1String("/"))
        return false;
    QDBusInterface secretService = service();
    const QDBusMessage answer =
        secretService.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    // A reply without an error is not taken as success on its own; the Locked property is read
    // back.
    return answer.type() != QDBusMessage::ErrorMessage && locked();
}

bool locked()
{
    const QDBusObjectPath collection = defaultCollection();
    if (collection.path().isEmpty() || collection.path() == QLatin1String("/"))
        return false;
    QDBusInterface properties(secrets, collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"),
                              QDBusConnection::sessionBus());
    return properties.property("Locked").toBool();
}

}  // namespace wendle::test::LockedKeyring
