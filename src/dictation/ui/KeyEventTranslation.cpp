/*
 * Converts Qt key events into the values the recorder stores. Modifier flags and modifier keys map
 * onto HotkeyModifierSet members, and Fn is never produced. A pressed key's virtual code comes
 * from its X keycode when there is one. Otherwise it comes from Qt's key, either through the
 * labels KeyCodeTable uses for named keys or through the ANSI table for letters and digits.
 */
#include "dictation/ui/KeyEventTranslation.h"

#include "dictation/records/KeyCodeTable.h"
#include "platform/x11/VirtualKeyCodes.h"

namespace KeyEventTranslation {
namespace {

struct NamedQtKey {
    int qtKey;
    const char* label;  // as KeyCodeTable names the key
};

// Labels must match KeyCodeTable's named labels exactly, since codeWithLabel() finds the code by
// comparing them; Backspace maps to the key labelled Delete.
constexpr NamedQtKey kNamedQtKeys[] = {
    {Qt::Key_Space, "Space"},      {Qt::Key_Tab, "Tab"},         {Qt::Key_Return, "Return"},
    {Qt::Key_Escape, "Esc"},       {Qt::Key_Backspace, "Delete"}, {Qt::Key_Delete, "Fwd Del"},
    {Qt::Key_Home, "Home"},        {Qt::Key_End, "End"},         {Qt::Key_PageUp, "Page Up"},
    {Qt::Key_PageDown, "Page Down"}, {Qt::Key_Help, "Help"},     {Qt::Key_Left, "\u2190"},
    {Qt::Key_Right, "\u2192"},     {Qt::Key_Up, "\u2191"},       {Qt::Key_Down, "\u2193"},
    {Qt::Key_Enter, "Keypad Enter"},
};

std::optional<std::uint16_t> codeWithLabel(const QString& label)
{
    for (std::uint16_t code = 0; code <= 127; ++code) {
        if (KeyCodeTable::namedKeyLabel(code) == label)
            return code;
    }
    return std::nullopt;
}

std::optional<QString> namedLabel(int qtKey)
{
    // F keys are computed rather than listed: Qt::Key_F5 gives "F5", which codeWithLabel() then
    // finds among the named keys.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    for (const auto& named : kNamedQtKeys) {
        if (named.qtKey == qtKey)
            return QString::fromUtf8(named.label);
    }
    return std::nullopt;
}

}  // namespace

HotkeyModifierSet modifiers(Qt::KeyboardModifiers qtModifiers)
{
    HotkeyModifierSet set;
    if (qtModifiers & Qt::AltModifier)
        set.insert(HotkeyModifierKey::option);
    if (qtModifiers & Qt::ControlModifier)
        set.insert(HotkeyModifierKey::control);
    if (qtModifiers & Qt::ShiftModifier)
        set.insert(HotkeyModifierKey::shift);
    if (qtModifiers & Qt::MetaModifier)
        set.insert(HotkeyModifierKey::command);
    return set;
}

std::optional<HotkeyModifierKey> modifierOfKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Alt:
        return HotkeyModifierKey::option;
    case Qt::Key_Control:
        return HotkeyModifierKey::control;
    case Qt::Key_Shift:
        return HotkeyModifierKey::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return HotkeyModifierKey::command;
    default:
        return std::nullopt;
    }
}

std::optional<std::uint16_t> virtualKeyCode(int qtKey, quint32 nativeScanCode)
{
    // A scan code of 0 is treated as no X keycode, as is one the X mapping does not know.
    if (nativeScanCode != 0) {
        if (const auto code = x11::virtualKeyForXKeycode(static_cast<int>(nativeScanCode)))
            return code;
    }
    if (const auto label = namedLabel(qtKey))
        return codeWithLabel(*label);
    // Qt's keys for letters and digits equal their upper-case character values, so Qt::Key_A
    // becomes 'a' and then ANSI code 0.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return KeyCodeTable::ansiKeyCode(QChar(qtKey).toLower());
    return std::nullopt;
}

}  // namespace KeyEventTranslation
