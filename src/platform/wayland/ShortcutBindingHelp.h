#pragma once

#include <QString>

// How to bind a key to Wendle's dictation commands on a Wayland desktop that
// has no GlobalShortcuts portal, in the words of that desktop's own settings.
namespace wayland {

// For `desktop` as currentDesktop() names it; a general text for others.
QString shortcutBindingHelp(const QString& desktop);

}  // namespace wayland
