#pragma once

#include <QString>

// Which display server the app talks to, decided once Qt has picked its
// platform: a native Wayland client gets the Wayland layers, an X11 client
// (also under XWayland) the X11 ones.
namespace wayland {

bool isNativeWaylandClient();

// The desktop named by XDG_CURRENT_DESKTOP, as one word the settings texts
// know ("GNOME", "KDE", "sway", "Hyprland"), or empty.
QString currentDesktop();

}  // namespace wayland
