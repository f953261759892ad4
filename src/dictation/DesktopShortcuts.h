#pragma once

#include "dictation/records/HotkeyConfig.h"

#include <QString>

#include <optional>

class ShortcutPreferences;

// Shortcuts of Linux desktops (GNOME, KDE, Xfce) that a dictation shortcut
// must not take over. Most of them are desktop settings a user can rebind or
// switch off; those count only while a desktop's preferences still hold the
// chord. The rest are always in force.
namespace DesktopShortcuts {

// The name of the desktop action that owns exactly this chord, or none.
// Without `preferences` the desktop's own are read once per process and the
// answer kept until the next launch; given ones are read on every call.
std::optional<QString> conflict(const HotkeyBinding& binding, const ShortcutPreferences* preferences = nullptr);

// An accelerator in GNOME ("<Shift><Super>Tab") or KDE ("Meta+Shift+Tab")
// notation as a binding; none for a key outside the key-code table.
std::optional<HotkeyBinding> parseAccelerator(const QString& accelerator);

}  // namespace DesktopShortcuts
