/*
 * Gives each modifier its stored raw value and its display name, and lists the modifiers in two
 * fixed orders. allCases serves lookups and counting, while displayOrder serves everything shown
 * or serialised in sequence. The modifier set's size and ordered view walk these lists, testing
 * each case with contains.
 */
#include "dictation/records/HotkeyModifierKey.h"

namespace HotkeyModifier {

const QList<HotkeyModifierKey>& allCases()
{
    // Function-local statics are built once, on the first call, and returned by reference.
    static const QList<HotkeyModifierKey> cases = {HotkeyModifierKey::option, HotkeyModifierKey::control,
                                                   HotkeyModifierKey::fn, HotkeyModifierKey::shift,
                                                   HotkeyModifierKey::command};
    return cases;
}

const QList<HotkeyModifierKey>& displayOrder()
{
    // Ctrl, Alt, Shift, Super, Fn: so {shift, control} orders to control then shift and prints
    // Ctrl+Shift.
    static const QList<HotkeyModifierKey> order = {HotkeyModifierKey::control, HotkeyModifierKey::option,
                                                   HotkeyModifierKey::shift, HotkeyModifierKey::command,
                                                   HotkeyModifierKey::fn};
    return order;
}

// These strings are what JSON stores and fromRawValue reads back, so a changed string would no
// longer read settings stored with the old one.
QString rawValue(HotkeyModifierKey key)
{
    switch (key) {
    case HotkeyModifierKey::option: return QStringLiteral("option");
    case HotkeyModifierKey::control: return QStringLiteral("control");
    case HotkeyModifierKey::fn: return QStringLiteral("fn");
    case HotkeyModifierKey::shift: return QStringLiteral("shift");
    case HotkeyModifierKey::command: return QStringLiteral("command");
    }
    return {};
}

// Labels for Linux: option shows as Alt and command as Super.
QString name(HotkeyModifierKey key)
{
    switch (key) {
    case HotkeyModifierKey::option: return QStringLiteral("Alt");
    case HotkeyModifierKey::control: return QStringLiteral("Ctrl");
    case HotkeyModifierKey::fn: return QStringLiteral("Fn");
    case HotkeyModifierKey::shift: return QStringLiteral("Shift");
    case HotkeyModifierKey::command: return QStringLiteral("Super");
    }
    return {};
}

std::optional<HotkeyModifierKey> fromRawValue(const QString& raw)
{
    // Exact, case-sensitive comparison: 'Option' is not found and gives nothing.
    for (const auto key : allCases()) {
        if (rawValue(key) == raw)
            return key;
    }
    return std::nullopt;
}

}  // namespace HotkeyModifier

HotkeyModifierSet::HotkeyModifierSet(std::initializer_list<HotkeyModifierKey> keys)
{
    for (const auto key : keys)
        insert(key);
}

int HotkeyModifierSet::size() const
{
    int count = 0;
    // Counts by testing each of the five cases, so the result is at most 5.
    for (const auto key : HotkeyModifier::allCases())
        count += contains(key) ? 1 : 0;
    return count;
}

QList<HotkeyModifierKey> HotkeyModifierSet::ordered() const
{
    QList<HotkeyModifierKey> result;
    for (const auto key : HotkeyModifier::displayOrder()) {
        if (contains(key))
            result.append(key);
    }
    return result;
}
