#pragma once

#include "dictation/records/HotkeyModifierKey.h"

#include <Qt>

#include <cstdint>
#include <optional>

// Turns Qt key events into the app's shortcut values. On Linux Option is Alt,
// Command is Super (Qt's Meta) and Control is Ctrl; Fn never reaches the app.
namespace KeyEventTranslation {

HotkeyModifierSet modifiers(Qt::KeyboardModifiers qtModifiers);

// The modifier a modifier key itself stands for, or nothing for other keys.
std::optional<HotkeyModifierKey> modifierOfKey(int qtKey);

// The virtual key code of a pressed key: from the X keycode when the platform
// reports one, else from Qt's key for the keys whose position is unambiguous.
std::optional<std::uint16_t> virtualKeyCode(int qtKey, quint32 nativeScanCode);

}  // namespace KeyEventTranslation
