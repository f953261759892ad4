/*
 * Decides whether a dictation chord collides with a GNOME or KDE desktop shortcut. A fixed table
 * pairs each reserved chord with the action's name and, for most rows, the GNOME schema key and
 * KDE component action that hold it. conflict() first looks for a row with exactly the binding's
 * modifiers and key code. Only on a hit does it read the desktop preferences and drop rows the
 * user has rebound or cleared, checking each stored accelerator by parsing it back into a binding
 * with parseAccelerator(). Without a given ShortcutPreferences, that read happens once per
 * process.
 */
#include "dictation/DesktopShortcuts.h"

#include "dictation/records/KeyCodeTable.h"
#include "platform/desktop/ShortcutPreferences.h"

#include <QHash>

#include <set>

namespace {

using M = HotkeyModifierKey;

// Where GNOME and KDE keep a shortcut; an empty schema or component means
// that desktop has no such setting.
struct Setting {
    const char* gnomeSchema;
    const char* gnomeKey;
    const char* kdeComponent;
    const char* kdeAction;
};

// One reserved chord: modifiers and key code in the same numbering as HotkeyKey, plus the action
// name that conflict() reports for it.
struct Reserved {
    HotkeyModifierSet modifiers;
    std::uint16_t keyCode;
    const char* name;
    std::optional<Setting> setting;  // none: always in force
};

const char* const wm = "org.gnome.desktop.wm.keybindings";
const char* const shell = "org.gnome.shell.keybindings";
const char* const mediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
const char* const mutter = "org.gnome.mutter.keybindings";

// Rows match only on the exact modifier set and key code, so a chord with one extra modifier does
// not count. Several rows may share one Setting, and each row is still checked against its own
// chord.
const Reserved kReserved[] = {
    {{M::option}, 48, "Switch applications", Setting{wm, "switch-applications", "kwin", "Walk Through Windows"}},
    {{M::option, M::shift}, 48, "Switch applications backwards",
     Setting{wm, "switch-applications-backward", "kwin", "Walk Through Windows (Reverse)"}},
    {{M::command}, 48, "Switch applications", Setting{wm, "switch-applications", "kwin", "Walk Through Windows"}},
    {{M::control, M::option}, 48, "Switch system controls", Setting{wm, "switch-panels", "", ""}},
    {{M::option}, 118, "Close window", Setting{wm, "close", "kwin", "Window Close"}},
    {{M::option}, 120, "Run a command", Setting{wm, "panel-run-dialog", "krunner.desktop", "_launch"}},
    {{M::option}, 49, "Window menu", Setting{wm, "activate-window-menu", "kwin", "Window Operations Menu"}},
    {{M::option}, 109, "Maximise window", Setting{wm, "toggle-maximized", "", ""}},
    // The X server's own "zap" chord.
    {{M::control, M::option}, 51, "Log out", std::nullopt},
    {{M::control, M::option}, 117, "Log out", Setting{mediaKeys, "logout", "ksmserver", "Log Out"}},
    {{M::control, M::option}, 17, "Open a terminal", Setting{mediaKeys, "terminal", "", ""}},
    {{M::control, M::option}, 37, "Lock screen", Setting{mediaKeys, "screensaver", "ksmserver", "Lock Session"}},
    {{M::command}, 37, "Lock screen", Setting{mediaKeys, "screensaver", "ksmserver", "Lock Session"}},
    {{M::command}, 2, "Show desktop", Setting{wm, "show-desktop", "kwin", "Show Desktop"}},
    {{M::command}, 0, "Show applications", Setting{shell, "toggle-application-view", "", ""}},
    {{M::command}, 49, "Switch input source", Setting{wm, "switch-input-source", "", ""}},
    {{M::command}, 126, "Maximise window", Setting{wm, "maximize", "kwin", "Window Maximize"}},
    {{M::command}, 125, "Restore window", Setting{wm, "unmaximize", "", ""}},
    {{M::command}, 123, "Tile window left", Setting{mutter, "toggle-tiled-left", "kwin", "Window Quick Tile Left"}},
    {{M::command}, 124, "Tile window right", Setting{mutter, "toggle-tiled-right", "kwin", "Window Quick Tile Right"}},
    {{M::control, M::option}, 123, "Switch to workspace on the left",
     Setting{wm, "switch-to-workspace-left", "kwin", "Switch One Desktop to the Left"}},
    {{M::control, M::option}, 124, "Switch to workspace on the right",
     Setting{wm, "switch-to-workspace-right", "kwin", "Switch One Desktop to the Right"}},
    {{M::control, M::option}, 126, "Switch workspace up", Setting{wm, "switch-to-workspace-up", "kwin", "Switch One Desktop Up"}},
    {{M::control, M::option}, 125, "Switch workspace down",
     Setting{wm, "switch-to-workspace-down", "kwin", "Switch One Desktop Down"}},
};

// Key names of both notations, lower-cased, by the table's label.
const QHash<QString, QString>& namedKeys()
{
    // Each label must be spelled exactly as KeyCodeTable::namedKeyLabel gives it, since
    // keyCodeForName finds the code by comparing against those labels. Backtab maps to Tab, and
    // parseAccelerator adds the Shift for it.
    static const QHash<QString, QString> names{
        {"space", "Space"},       {"tab", "Tab"},           {"backtab", "Tab"},        {"return", "Return"},
        {"enter", "Return"},      {"escape", "Esc"},        {"esc", "Esc"},            {"backspace", "Delete"},
        {"delete", "Fwd Del"},    {"del", "Fwd Del"},       {"home", "Home"},          {"end", "End"},
        {"page_up", "Page Up"},   {"pgup", "Page Up"},      {"page_down", "Page Down"}, {"pgdown", "Page Down"},
        {"left", "\u2190"},       {"right", "\u2192"},      {"up", "\u2191"},          {"down", "\u2193"},
    };
    return names;
}

// Resolves a name in three ways: a named key from namedKeys(); a function key such as "f5", whose
// upper-cased form "F5" is used as the label; or a single character through the ANSI table. A
// longer name starting with f that is not a key, such as "foo", becomes the label "FOO", finds no
// code and yields none.
std::optional<std::uint16_t> keyCodeForName(const QString& name)
{
    const QString lower = name.toLower();
    QString label = namedKeys().value(lower);
    if (label.isEmpty() && lower.size() > 1 && lower.startsWith(QLatin1Char('f')))
        label = name.toUpper();
    if (label.isEmpty())
        return lower.size() == 1 ? KeyCodeTable::ansiKeyCode(lower.at(0)) : std::nullopt;
    // Linear search over codes 0 to 127, where the first code whose label matches wins.
    for (std::uint16_t code = 0; code <= 127; ++code) {
        if (KeyCodeTable::namedKeyLabel(code) == label)
            return code;
    }
    return std::nullopt;
}

// GNOME and KDE spellings map onto the table's modifier names: Super, Meta and Mod4 become
// command, and Alt and Mod1 become option. Any other name makes the whole accelerator unparseable.
std::optional<M> modifierForName(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("super") || lower == QLatin1String("meta") || lower == QLatin1String("mod4"))
        return M::command;
    if (lower == QLatin1String("alt") || lower == QLatin1String("mod1"))
        return M::option;
    if (lower == QLatin1String("control") || lower == QLatin1String("ctrl") || lower == QLatin1String("primary"))
        return M::control;
    if (lower == QLatin1String("shift"))
        return M::shift;
    return std::nullopt;
}

// An absent list and an empty list both hold nothing, and an accelerator that fails to parse never
// matches.
bool holds(const std::optional<QStringList>& accelerators, const HotkeyBinding& chord)
{
    for (const QString& accelerator : accelerators.value_or(QStringList())) {
        if (DesktopShortcuts::parseAccelerator(accelerator) == chord)
            return true;
    }
    return false;
}

// A row is switched off when some desktop has its setting and none of the
// desktops that have it still holds the chord.
std::set<std::size_t> switchedOffRows(const ShortcutPreferences& preferences)
{
    // Worked case: if GNOME's key reads as an empty list and KDE gives none, gnome is set and
    // holds() is false for both, so the row is switched off. If both reads give none, the row
    // stays in force.
    std::set<std::size_t> off;
    for (std::size_t row = 0; row < std::size(kReserved); ++row) {
        const Reserved& reserved = kReserved[row];
        if (!reserved.setting)
            continue;
        const HotkeyBinding chord{reserved.modifiers, HotkeyKey{reserved.keyCode}};
        const Setting& setting = *reserved.setting;
        std::optional<QStringList> gnome;
        std::optional<QStringList> kde;
        // An empty string in the table means that desktop has no such setting, so it is not read
        // at all.
        if (*setting.gnomeSchema)
            gnome = preferences.gnomeBinding(QString::fromUtf8(setting.gnomeSchema), QString::fromUtf8(setting.gnomeKey));
        if (*setting.kdeComponent)
            kde = preferences.kdeBinding(QString::fromUtf8(setting.kdeComponent), QString::fromUtf8(setting.kdeAction));
        if ((gnome || kde) && !holds(gnome, chord) && !holds(kde, chord))
            off.insert(row);
    }
    return off;
}

}  // namespace

// Returns none for an unclosed '<', an unknown modifier, an empty key name or a key outside the
// key-code table. Example: "<Shift><Super>Tab" peels off Shift and Super, leaving "Tab" as the
// key.
std::optional<HotkeyBinding> DesktopShortcuts::parseAccelerator(const QString& accelerator)
{
    HotkeyModifierSet modifiers;
    QString rest = accelerator.trimmed();
    QString keyName;
    if (rest.startsWith(QLatin1Char('<'))) {
        // GNOME: <Mod>... then the key name.
        while (rest.startsWith(QLatin1Char('<'))) {
            const qsizetype close = rest.indexOf(QLatin1Char('>'));
            if (close < 0)
                return std::nullopt;
            // The text between '<' and '>' is the modifier name.
            const auto modifier = modifierForName(rest.mid(1, close - 1));
            if (!modifier)
                return std::nullopt;
            modifiers.insert(*modifier);
            rest = rest.mid(close + 1);
        }
        keyName = rest;
    } else {
        // KDE: Mod+Mod+Key; the key itself may be "+".
        const QStringList parts = rest.split(QLatin1Char('+'));
        // Every part but the last is a modifier; for example, "Meta+Shift+Tab" gives command and
        // shift with the key "Tab".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const auto modifier = modifierForName(parts.at(i));
            if (!modifier)
                return std::nullopt;
            modifiers.insert(*modifier);
        }
        keyName = parts.isEmpty() ? QString() : parts.last();
    }
    // Backtab is Tab with Shift held, so "Alt+Backtab" parses the same as "Alt+Shift+Tab".
    if (keyName.compare(QLatin1String("Backtab"), Qt::CaseInsensitive) == 0)
        modifiers.insert(M::shift);
    const auto code = keyName.isEmpty() ? std::nullopt : keyCodeForName(keyName);
    if (!code)
        return std::nullopt;
    return HotkeyBinding{modifiers, HotkeyKey{*code}};
}

// The cheap table match runs first, so the desktop preferences are read only when the chord is
// reserved at all. A binding without a key never conflicts.
std::optional<QString> DesktopShortcuts::conflict(const HotkeyBinding& binding, const ShortcutPreferences* preferences)
{
    if (!binding.key)
        return std::nullopt;
    const auto matches = [&](const Reserved& row) {
        return row.keyCode == binding.key->keyCode && row.modifiers == binding.modifiers;
    };
    if (std::none_of(std::begin(kReserved), std::end(kReserved), matches))
        return std::nullopt;
    std::set<std::size_t> off;
    if (preferences) {
        off = switchedOffRows(*preferences);
    } else {
        // Read once: a change in the desktop's settings shows after a restart.
        static const std::set<std::size_t> cached = switchedOffRows(LiveShortcutPreferences());
        off = cached;
    }
    // A matching row that the desktop has switched off is skipped, and the chord then counts as
    // free.
    for (std::size_t row = 0; row < std::size(kReserved); ++row) {
        if (matches(kReserved[row]) && !off.count(row))
            return QString::fromUtf8(kReserved[row].name);
    }
    return std::nullopt;
}
