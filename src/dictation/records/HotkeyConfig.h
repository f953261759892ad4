#pragma once

#include "dictation/records/HotkeyBinding.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Receives the log lines that migrating an old stored shortcut writes.
using HotkeyLogSink = std::function<void(const QString&)>;

// The hands-free key of the older stored shape; only ever read, never written.
struct LegacyHandsFreeKey {
    std::optional<HotkeyModifierKey> modifier;  // set for {"kind":"modifier"}
    QString letter;                             // one character for {"kind":"letter"}
};

// The two dictation shortcuts: push-to-talk (held) and the optional
// hands-free toggle. Stored as JSON under "hotkeyConfig".
struct HotkeyConfig {
    HotkeyBinding pushToTalk;
    std::optional<HotkeyBinding> handsFree;

    // Alt+Shift held, no hands-free shortcut.
    static HotkeyConfig defaultConfig();

    // The first refusal message, or nothing when the configuration is usable.
    static std::optional<QString> validationError(const HotkeyConfig& config);
    // The rules for one binding; `role` is "Push-to-talk" or "Hands-free".
    static std::optional<QString> bindingError(const HotkeyBinding& binding, const QString& role);

    // Advisories for an accepted configuration.
    QStringList warnings() const;
    // One sentence on how to use the shortcuts.
    QString explainer() const;
    // The same sentence for shortcuts known only by their texts, as a
    // desktop reports them; an empty hands-free text leaves its half out.
    static QString explainer(const QString& pushToTalk, const QString& handsFree);
    // Set when Control alone would collide with the double-Control gesture.
    std::optional<QString> agentConflictReason() const;
    // A readable description for log lines.
    QString description() const;

    // Maps the older single-modifier setting ("option", "control", "fn").
    static std::optional<HotkeyConfig> fromLegacy(const QString& value, const HotkeyLogSink& log = {});
    static HotkeyConfig fromLegacyShape(const HotkeyModifierSet& modifiers,
                                        const std::optional<LegacyHandsFreeKey>& handsFreeKey,
                                        const HotkeyLogSink& log);

    QJsonObject toJson() const;
    // Reads the current shape, or the older {"modifiers", "handsFreeKey" |
    // "handsFreeLetter"} shape, which is migrated. Does not validate. On a
    // malformed value returns nothing and describes the fault in `error`.
    static std::optional<HotkeyConfig> fromJson(const QJsonObject& object, QString* error = nullptr,
                                                const HotkeyLogSink& log = {});

    friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};
