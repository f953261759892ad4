#include "platform/wayland/DisplaySession.h"

#include <QGuiApplication>

namespace wayland {

bool isNativeWaylandClient()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString currentDesktop()
{
    // A list such as "ubuntu:GNOME": the last entry is the desktop itself.
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    const QStringList parts = desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

}  // namespace wayland
