/*
 * Holds the rules for the two dictation shortcuts and their stored form. bindingError checks one
 * binding. validationError adds the cross-check that hands-free must not fire inside push-to-talk,
 * and warnings lists softer advisories for a pair that was accepted. fromJson reads the current
 * shape directly without validating. The older JSON shape and the single-string setting both go
 * through fromLegacyShape, which builds and validates the bindings, then falls back to the default
 * or drops hands-free when they fail.
 */
#include "dictation/records/HotkeyConfig.h"

#include "dictation/records/KeyCodeTable.h"
#include "dictation/records/ParseFailure.h"

#include <QJsonValue>

namespace {

const QString kPushToTalkRole = QStringLiteral("Push-to-talk");
const QString kHandsFreeRole = QStringLiteral("Hands-free");

// Exact set equality that ignores any key: Ctrl+Alt is not exactly Ctrl, but Ctrl+F5 is exactly
// Ctrl.
bool isExactly(const HotkeyBinding& binding, HotkeyModifierKey modifier)
{
    return binding.modifiers == HotkeyModifierSet{modifier};
}

bool isExactlyWithoutKey(const HotkeyBinding& binding, HotkeyModifierKey modifier)
{
    return isExactly(binding, modifier) && !binding.key;
}

// True when every press of `outer` also completes `inner`: inner's modifiers
// are all held, and inner either has no key or shares outer's key.
bool firesWithin(const HotkeyBinding& inner, const HotkeyBinding& outer)
{
    // Extra modifiers in outer don't matter. Example: inner Ctrl+Alt inside outer
    // Ctrl+Alt+Shift+Space gives true, since inner has no key, while inner Ctrl+Alt+A against
    // outer Ctrl+Alt+B gives false.
    if (!inner.modifiers.isSubsetOf(outer.modifiers))
        return false;
    return !inner.key || (outer.key && outer.key->keyCode == inner.key->keyCode);
}

void emitLog(const HotkeyLogSink& log, const QString& line)
{
    // The sink is optional; an empty one drops the line.
    if (log)
        log(line);
}

}  // namespace

HotkeyConfig HotkeyConfig::defaultConfig()
{
    return HotkeyConfig{HotkeyBinding{{HotkeyModifierKey::option, HotkeyModifierKey::shift}, std::nullopt},
                        std::nullopt};
}

std::optional<QString> HotkeyConfig::bindingError(const HotkeyBinding& binding, const QString& role)
{
    // The checks run in this order and the first match is returned.
    if (binding.modifiers.isEmpty() && !binding.key)
        return role + QStringLiteral(" needs at least one modifier or key.");
    // The first check has ruled out an empty set without a key, so key is set here; only keys in
    // the bare-bindable set may stand alone.
    if (binding.modifiers.isEmpty() && !binding.key->isSafeWithoutModifiers()) {
        return role + QStringLiteral(" needs a modifier \u2014 \u201c") + KeyCodeTable::label(binding.key->keyCode)
            + QStringLiteral("\u201d alone would trigger every time you type it. Function keys (F1\u2013F20) can be "
                             "used on their own.");
    }
    // X11 never reports the Fn key to applications, so a shortcut using it
    // could be stored but never fire.
    if (binding.modifiers.contains(HotkeyModifierKey::fn)) {
        return QStringLiteral("Fn can't be detected on Linux, so it can't be part of a shortcut. Use Ctrl, Alt, "
                              "Shift, or Super.");
    }
    // Keyless Shift alone and Super alone are refused. Ctrl alone is only warned about in
    // warnings, and Alt alone passes.
    if (!binding.key) {
        if (isExactly(binding, HotkeyModifierKey::shift)) {
            return QStringLiteral("Shift alone fires every time you type a capital letter. Pair it with Alt, "
                                  "Ctrl, or Super.");
        }
        if (isExactly(binding, HotkeyModifierKey::command)) {
            return QStringLiteral("Super alone fires on every Super shortcut (Super+L, Super+Tab, the app menu). "
                                  "Pair it with Alt, Ctrl, or Shift.");
        }
    }
    return std::nullopt;
}

std::optional<QString> HotkeyConfig::validationError(const HotkeyConfig& config)
{
    if (auto error = bindingError(config.pushToTalk, kPushToTalkRole))
        return error;
    // With no hands-free shortcut, only the push-to-talk rules apply.
    if (!config.handsFree)
        return std::nullopt;
    // Once hands-free passes its own rules it is checked against push-to-talk. With push-to-talk
    // Alt+Shift, hands-free Alt is refused, while Alt+Shift+Space is accepted because push-to-talk
    // carries no Space.
    if (auto error = bindingError(*config.handsFree, kHandsFreeRole))
        return error;
    // Matching ignores extra held modifiers, so such a hands-free binding
    // would fire on every push-to-talk press.
    if (firesWithin(*config.handsFree, config.pushToTalk)) {
        return QStringLiteral("This hands-free shortcut would fire on every push-to-talk press, so push-to-talk "
                              "could never start. Give it a different key or modifier.");
    }
    return std::nullopt;
}

QStringList HotkeyConfig::warnings() const
{
    QStringList result;
    // Any Fn fails bindingError, so this advisory appears only for a configuration that skipped
    // validation, such as one fromJson returned.
    const bool anyFn = pushToTalk.modifiers.contains(HotkeyModifierKey::fn)
        || (handsFree && handsFree->modifiers.contains(HotkeyModifierKey::fn));
    if (anyFn) {
        result << QStringLiteral("If Fn opens the Emoji picker, set \u201cPress fn key to\u201d \u2192 \u201cDo "
                                 "Nothing\u201d in System Settings \u2192 Keyboard.");
    }
    // Warns only about keyless Ctrl alone; Ctrl plus a key, such as Ctrl+F5, gets no warning here.
    if (isExactlyWithoutKey(pushToTalk, HotkeyModifierKey::control)
        || (handsFree && isExactlyWithoutKey(*handsFree, HotkeyModifierKey::control))) {
        result << QStringLiteral("Ctrl alone fires on every Ctrl-based shortcut. Pair it with another "
                                 "modifier for fewer false positives.");
    }
    // The reverse of the validation check: push-to-talk inside hands-free is allowed but noted.
    // Example: push-to-talk Alt+Shift with hands-free Alt+Shift+Space.
    if (handsFree && firesWithin(pushToTalk, *handsFree)) {
        result << QStringLiteral("Push-to-talk is part of your hands-free shortcut. Holding ") + handsFree->symbols()
                + QStringLiteral(" will start push-to-talk first, then switch to hands-free \u2014 usually what you "
                                 "want, but worth knowing.");
    }
    return result;
}

QString HotkeyConfig::explainer() const
{
    // A missing hands-free passes an empty text, which leaves its sentence out.
    return explainer(pushToTalk.symbols(), handsFree ? handsFree->symbols() : QString());
}

QString HotkeyConfig::explainer(const QString& pushToTalk, const QString& handsFree)
{
    // Example: 'Ctrl+Alt' and 'Ctrl+Alt+Space' give 'Hold Ctrl+Alt to talk. Press Ctrl+Alt+Space
    // to toggle hands-free.'
    QString text = QStringLiteral("Hold ") + pushToTalk + QStringLiteral(" to talk.");
    if (!handsFree.isEmpty())
        text += QStringLiteral(" Press ") + handsFree + QStringLiteral(" to toggle hands-free.");
    return text;
}

std::optional<QString> HotkeyConfig::agentConflictReason() const
{
    // Uses isExactly, so unlike the warning it also flags Ctrl with a key, such as Ctrl+F5.
    if (isExactly(pushToTalk, HotkeyModifierKey::control)
        || (handsFree && isExactly(*handsFree, HotkeyModifierKey::control))) {
        return QStringLiteral("Ctrl alone conflicts with double-Ctrl computer use. Choose Alt, or pair Ctrl "
                              "with another modifier.");
    }
    return std::nullopt;
}

QString HotkeyConfig::description() const
{
    // An absent hands-free prints nil, in the same style as the binding's 'key: nil'.
    return QStringLiteral("HotkeyConfig(pushToTalk: %1, handsFree: %2)")
        .arg(pushToTalk.description(), handsFree ? handsFree->description() : QStringLiteral("nil"));
}

HotkeyConfig HotkeyConfig::fromLegacyShape(const HotkeyModifierSet& modifiers,
                                           const std::optional<LegacyHandsFreeKey>& handsFreeKey,
                                           const HotkeyLogSink& log)
{
    // Push-to-talk is always the stored modifiers with no key.
    const HotkeyBinding pushToTalk{modifiers, std::nullopt};
    std::optional<HotkeyBinding> handsFree;
    // A modifier hands-free key adds to the push-to-talk modifiers: Alt plus a Shift key gives
    // hands-free Alt+Shift.
    if (handsFreeKey && handsFreeKey->modifier) {
        HotkeyModifierSet combined = modifiers;
        combined.insert(*handsFreeKey->modifier);
        handsFree = HotkeyBinding{combined, std::nullopt};
    } else if (handsFreeKey) {
        // A letter becomes push-to-talk's modifiers plus that letter's key code. A letter with no
        // code is logged and dropped, leaving no hands-free.
        if (const auto code = KeyCodeTable::keyCode(handsFreeKey->letter)) {
            handsFree = HotkeyBinding{modifiers, HotkeyKey{*code}};
        } else {
            emitLog(log, QStringLiteral("Hotkey migration: dropping unmappable hands-free letter '")
                             + handsFreeKey->letter + QStringLiteral("'"));
        }
    }

    // An unusable push-to-talk discards hands-free too and returns the default, Alt+Shift with no
    // hands-free.
    if (bindingError(pushToTalk, kPushToTalkRole)) {
        emitLog(log, QStringLiteral("Hotkey migration: push-to-talk ") + pushToTalk.symbols()
                         + QStringLiteral(" is not usable \u2014 falling back to the default binding"));
        return defaultConfig();
    }
    // A keyless hands-free whose modifiers all lie within push-to-talk's would fire on every
    // push-to-talk press, so it is dropped, like any hands-free that breaks the binding rules;
    // push-to-talk is kept. Example: Alt+Shift with a Shift hands-free modifier combines to
    // Alt+Shift, a subset, so it is dropped.
    if (handsFree
        && (bindingError(*handsFree, kHandsFreeRole)
            || (!handsFree->key && handsFree->modifiers.isSubsetOf(pushToTalk.modifiers)))) {
        emitLog(log, QStringLiteral("Hotkey migration: dropping hands-free ") + handsFree->symbols()
                         + QStringLiteral(" \u2014 not representable alongside push-to-talk ") + pushToTalk.symbols()
                         + QStringLiteral(". Push-to-talk preserved."));
        return HotkeyConfig{pushToTalk, std::nullopt};
    }
    return HotkeyConfig{pushToTalk, handsFree};
}

std::optional<HotkeyConfig> HotkeyConfig::fromLegacy(const QString& value, const HotkeyLogSink& log)
{
    // option and control both migrate with a Shift hands-free key: option gives push-to-talk Alt
    // and hands-free Alt+Shift.
    const LegacyHandsFreeKey shift{HotkeyModifierKey::shift, {}};
    if (value == QLatin1String("option"))
        return fromLegacyShape({HotkeyModifierKey::option}, shift, log);
    if (value == QLatin1String("control"))
        return fromLegacyShape({HotkeyModifierKey::control}, shift, log);
    // Fn alone fails bindingError, so this case always ends in the default configuration.
    if (value == QLatin1String("fn"))
        return fromLegacyShape({HotkeyModifierKey::fn}, std::nullopt, log);
    // Any other string is not a known legacy value, and no configuration is returned.
    return std::nullopt;
}

QJsonObject HotkeyConfig::toJson() const
{
    QJsonObject object{{QStringLiteral("pushToTalk"), pushToTalk.toJson()}};
    // An absent hands-free writes no field at all, not null.
    if (handsFree)
        object.insert(QStringLiteral("handsFree"), handsFree->toJson());
    return object;
}

namespace {

std::optional<LegacyHandsFreeKey> legacyHandsFreeKeyFromJson(const QJsonValue& value, QString* error)
{
    // A non-object reads as an empty object, whose empty kind falls through to the unknown-kind
    // failure.
    const QJsonObject object = value.toObject();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("modifier")) {
        const auto modifier = HotkeyModifier::fromRawValue(object.value(QStringLiteral("modifier")).toString());
        if (!modifier)
            return parseFailure(error, QStringLiteral("unknown hands-free modifier"));
        return LegacyHandsFreeKey{modifier, {}};
    }
    if (kind == QLatin1String("letter")) {
        const QString letter = object.value(QStringLiteral("letter")).toString();
        if (letter.isEmpty())
            return parseFailure(error, QStringLiteral("Empty letter"));
        // Only the first character is kept; a longer string is truncated, not refused.
        return LegacyHandsFreeKey{std::nullopt, letter.left(1)};
    }
    return parseFailure(error, QStringLiteral("unknown hands-free key kind '%1'").arg(kind));
}

}  // namespace

std::optional<HotkeyConfig> HotkeyConfig::fromJson(const QJsonObject& object, QString* error, const HotkeyLogSink& log)
{
    // The presence of pushToTalk alone selects the current shape; otherwise the older shape is
    // assumed.
    if (object.contains(QStringLiteral("pushToTalk"))) {
        auto pushToTalk = HotkeyBinding::fromJson(object.value(QStringLiteral("pushToTalk")), error);
        if (!pushToTalk)
            return std::nullopt;
        HotkeyConfig config{*pushToTalk, std::nullopt};
        const QJsonValue handsFree = object.value(QStringLiteral("handsFree"));
        // Absent and null both mean no hands-free; anything else must parse, or the whole read
        // fails.
        if (!handsFree.isUndefined() && !handsFree.isNull()) {
            config.handsFree = HotkeyBinding::fromJson(handsFree, error);
            if (!config.handsFree)
                return std::nullopt;
        }
        return config;
    }

    const auto modifiers = hotkeyModifiersFromJson(object.value(QStringLiteral("modifiers")), error);
    if (!modifiers)
        return std::nullopt;
    std::optional<LegacyHandsFreeKey> handsFreeKey;
    const QJsonValue keyValue = object.value(QStringLiteral("handsFreeKey"));
    // handsFreeKey wins over handsFreeLetter when both are present; an empty or missing letter
    // gives no hands-free.
    if (!keyValue.isUndefined() && !keyValue.isNull()) {
        handsFreeKey = legacyHandsFreeKeyFromJson(keyValue, error);
        if (!handsFreeKey)
            return std::nullopt;
    } else {
        const QString letter = object.value(QStringLiteral("handsFreeLetter")).toString();
        if (!letter.isEmpty())
            handsFreeKey = LegacyHandsFreeKey{std::nullopt, letter.left(1)};
    }
    // Unlike the current shape, the older one is validated here, during migration.
    return fromLegacyShape(*modifiers, handsFreeKey, log);
}
