#pragma once

#include "dictation/records/HotkeyModifierKey.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

// One key of a shortcut, as the app's virtual key code (see KeyCodeTable).
struct HotkeyKey {
    std::uint16_t keyCode = 0;

    // F1 to F20 may be bound without a modifier.
    bool isSafeWithoutModifiers() const;

    QJsonObject toJson() const;
    static std::optional<HotkeyKey> fromJson(const QJsonValue& value, QString* error);

    friend bool operator==(const HotkeyKey&, const HotkeyKey&) = default;
};

// Modifiers that must be held, plus an optional key. Without a key the binding
// is matched from modifier changes; with one it is grabbed as a global key.
struct HotkeyBinding {
    HotkeyModifierSet modifiers;
    std::optional<HotkeyKey> key;

    QList<HotkeyModifierKey> orderedModifiers() const { return modifiers.ordered(); }
    // The keys as the user reads them, modifiers in display order, then the
    // key's label on the current layout, joined with "+": "Ctrl+Alt+Space".
    QString symbols() const;
    // A readable description for log lines.
    QString description() const;

    QJsonObject toJson() const;
    static std::optional<HotkeyBinding> fromJson(const QJsonValue& value, QString* error);

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

size_t qHash(const HotkeyBinding& binding, size_t seed = 0);

// Reads a JSON array of modifier raw values; fails on an unknown value.
std::optional<HotkeyModifierSet> hotkeyModifiersFromJson(const QJsonValue& value, QString* error);
