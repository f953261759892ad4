/*
 * Chooses a help text by a case-insensitive substring test on the desktop name, trying GNOME,
 * sway, Hyprland and KDE in that order. When a name contains more than one of these, the first
 * match wins. Any other name gets the general text.
 */
#include "platform/wayland/ShortcutBindingHelp.h"

namespace wayland {

QString shortcutBindingHelp(const QString& desktop)
{
    // Lowercased so that names such as "KDE" and "kde" match the same branch; contains also
    // matches combined names such as "ubuntu:GNOME".
    const QString name = desktop.toLower();
    if (name.contains(QLatin1String("gnome")))
        return QStringLiteral(
            "Open Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts, add a "
            "shortcut with the command \u201cwendle --toggle-dictation\u201d and press the keys you want: the "
            "first press starts dictating, the next one stops and types the text.");
    // The sway and Hyprland texts bind press and release separately for hold-to-dictate, while the
    // GNOME and KDE texts offer only the toggle.
    if (name.contains(QLatin1String("sway")))
        return QStringLiteral(
            "Add to ~/.config/sway/config, then reload sway:\n"
            "bindsym --no-repeat Mod4+d exec wendle --start-dictation\n"
            "bindsym --release Mod4+d exec wendle --stop-dictation\n"
            "Holding Super+D then dictates until you let go; \u201cwendle --toggle-dictation\u201d starts and "
            "stops with one press each.");
    if (name.contains(QLatin1String("hyprland")))
        return QStringLiteral(
            "Add to ~/.config/hypr/hyprland.conf:\n"
            "bind = SUPER, D, exec, wendle --start-dictation\n"
            "bindr = SUPER, D, exec, wendle --stop-dictation\n"
            "Holding Super+D then dictates until you let go.");
    if (name.contains(QLatin1String("kde")))
        return QStringLiteral(
            "Open System Settings \u2192 Shortcuts \u2192 Add New \u2192 Command or Script\u2026, enter "
            "\u201cwendle --toggle-dictation\u201d and press the keys you want: the first press starts "
            "dictating, the next one stops and types the text.");
    // This fallback covers both the toggle and the press-and-release binding, since it cannot tell
    // which one the desktop supports.
    return QStringLiteral(
        "Bind a key in your desktop's keyboard settings to the command \u201cwendle --toggle-dictation\u201d: the "
        "first press starts dictating, the next one stops and types the text. Where the desktop runs a command "
        "on key release too, bind the press to \u201cwendle --start-dictation\u201d and the release to "
        "\u201cwendle --stop-dictation\u201d to hold the key while you speak.");
}

}  // namespace wayland
