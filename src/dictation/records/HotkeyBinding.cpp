/*
 * Implements the JSON form, the text forms and the hash of shortcut bindings. Modifiers are always
 * emitted in display order, so the same set serialises, prints and hashes the same way whatever
 * order it was built in. Reading accepts modifier raw values and an optional key object, and each
 * reader reports its first fault through parseFailure.
 */
#include "dictation/records/HotkeyBinding.h"

#include "dictation/records/KeyCodeTable.h"
#include "dictation/records/ParseFailure.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QStringList>

bool HotkeyKey::isSafeWithoutModifiers() const
{
    // Only key codes in KeyCodeTable's bare-bindable set qualify.
    return KeyCodeTable::bareBindableKeyCodes().contains(keyCode);
}

QJsonObject HotkeyKey::toJson() const
{
    return QJsonObject{{QStringLiteral("keyCode"), int(keyCode)}};
}

std::optional<HotkeyKey> HotkeyKey::fromJson(const QJsonValue& value, QString* error)
{
    const QJsonValue code = value.toObject().value(QStringLiteral("keyCode"));
    if (!value.isObject() || !code.isDouble())
        return parseFailure(error, QStringLiteral("keyCode is missing"));
    const double number = code.toDouble();
    // Rejects negatives, values above 65535 and fractions. Example: 3.5 fails because qint64
    // truncates it to 3, while 65535 passes.
    if (number < 0 || number > 65535 || number != double(qint64(number)))
        return parseFailure(error, QStringLiteral("keyCode %1 is not a 16-bit unsigned number").arg(number));
    return HotkeyKey{static_cast<std::uint16_t>(number)};
}

QString HotkeyBinding::symbols() const
{
    QStringList parts;
    for (const auto modifier : orderedModifiers())
        parts << HotkeyModifier::name(modifier);
    // A keyless binding gives just the modifiers, such as Ctrl+Alt.
    if (key)
        parts << KeyCodeTable::label(key->keyCode);
    return parts.join(QLatin1Char('+'));
}

QString HotkeyBinding::description() const
{
    QStringList mods;
    for (const auto modifier : orderedModifiers())
        mods << HotkeyModifier::rawValue(modifier);
    QString text = QStringLiteral("HotkeyBinding(modifiers: [%1]").arg(mods.join(QStringLiteral(", ")));
    // Prints the raw key code rather than a label, so the log line does not depend on the keyboard
    // layout.
    text += key ? QStringLiteral(", keyCode: %1)").arg(key->keyCode) : QStringLiteral(", key: nil)");
    return text;
}

QJsonObject HotkeyBinding::toJson() const
{
    QJsonArray mods;
    for (const auto modifier : orderedModifiers())
        mods.append(HotkeyModifier::rawValue(modifier));
    QJsonObject object{{QStringLiteral("modifiers"), mods}};
    if (key)
        object.insert(QStringLiteral("key"), key->toJson());
    return object;
}

std::optional<HotkeyModifierSet> hotkeyModifiersFromJson(const QJsonValue& value, QString* error)
{
    if (!value.isArray())
        return parseFailure(error, QStringLiteral("modifiers is missing"));
    HotkeyModifierSet set;
    for (const QJsonValue& item : value.toArray()) {
        const auto modifier = HotkeyModifier::fromRawValue(item.toString());
        // A non-string item, or a string that is no known raw value, fails the whole array.
        // Repeated values land in one set, and an empty array gives an empty set, which is left
        // for validation to judge.
        if (!item.isString() || !modifier)
            return parseFailure(error, QStringLiteral("unknown modifier %1").arg(item.toVariant().toString()));
        set.insert(*modifier);
    }
    return set;
}

std::optional<HotkeyBinding> HotkeyBinding::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject())
        return parseFailure(error, QStringLiteral("binding is not an object"));
    const QJsonObject object = value.toObject();
    auto modifiers = hotkeyModifiersFromJson(object.value(QStringLiteral("modifiers")), error);
    if (!modifiers)
        return std::nullopt;
    HotkeyBinding binding{*modifiers, std::nullopt};
    // An absent key and a null key both mean a modifier-only binding.
    if (object.contains(QStringLiteral("key")) && !object.value(QStringLiteral("key")).isNull()) {
        auto key = HotkeyKey::fromJson(object.value(QStringLiteral("key")), error);
        if (!key)
            return std::nullopt;
        binding.key = key;
    }
    return binding;
}

size_t qHash(const HotkeyBinding& binding, size_t seed)
{
    size_t bits = 0;
    for (const auto modifier : binding.orderedModifiers())
        bits |= size_t(1) << static_cast<unsigned>(modifier);
    // Hashing has_value separately keeps a keyless binding apart from one whose key code is 0.
    return qHashMulti(seed, bits, binding.key.has_value(), binding.key ? binding.key->keyCode : 0);
}
