/*
 * Sends one D-Bus signal on the session bus that carries the badge count for the wendle.desktop
 * entry. The send is fire and forget: no reply is awaited and nothing is retried.
 */
#include "support/LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace LauncherBadge {

void set(int count)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/wendle/Wendle/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    const QVariantMap properties{
        {QStringLiteral("count"), qint64(count)},
        {QStringLiteral("count-visible"), count > 0},
    };
    signal << QStringLiteral("application://wendle.desktop") << properties;
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace LauncherBadge
