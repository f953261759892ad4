#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's own keyboard-shortcut preferences, where a user can rebind or
// switch off a shortcut of the desktop: GNOME's keybinding schemas and KDE's
// global shortcut file. Answers give the accelerators a setting holds now, in
// the desktop's own notation ("<Super>Tab", "Meta+Tab"); none when this
// desktop does not have the setting at all.
class ShortcutPreferences {
public:
    virtual ~ShortcutPreferences() = default;

    virtual std::optional<QStringList> gnomeBinding(const QString& schema, const QString& key) const = 0;
    virtual std::optional<QStringList> kdeBinding(const QString& component, const QString& action) const = 0;
};

// Reads the installed GSettings schemas (a schema that is not installed
// counts as absent) and the user's kglobalshortcutsrc.
class LiveShortcutPreferences final : public ShortcutPreferences {
public:
    std::optional<QStringList> gnomeBinding(const QString& schema, const QString& key) const override;
    std::optional<QStringList> kdeBinding(const QString& component, const QString& action) const override;

    // The active shortcuts of one kglobalshortcutsrc entry; public for tests.
    static std::optional<QStringList> kdeBindingIn(const QString& fileText, const QString& component,
                                                   const QString& action);
};
