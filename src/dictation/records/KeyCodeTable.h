#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

// Links the app's virtual key codes (the codes stored in "hotkeyConfig") with
// what the user sees. Named keys have fixed labels; character keys are labelled
// by what they type on the current keyboard layout, which a platform layer
// supplies through setLayoutTranslator(). Main thread only.
namespace KeyCodeTable {

// The text a key code types on the current layout without modifiers, or
// nothing. The platform layer installs the live one; without it the US ANSI
// layout is assumed.
using LayoutTranslator = std::function<std::optional<QString>(std::uint16_t keyCode)>;

// Installs `translator` (an empty function restores the ANSI fallback) and
// forgets the cached reverse map, since it was built from the previous one.
void setLayoutTranslator(LayoutTranslator translator);

// The display label of a key code; never empty.
QString label(std::uint16_t keyCode);

// The key code that types `character` (compared lower-cased), or nothing.
std::optional<std::uint16_t> keyCode(const QString& character);

// F1 to F20: the keys that may form a shortcut on their own.
const std::set<std::uint16_t>& bareBindableKeyCodes();

// The fixed label of a named key (Space, Tab, F1, arrows, ...), or nothing.
std::optional<QString> namedKeyLabel(std::uint16_t keyCode);

// The ANSI (US) key code of a lower-case letter or digit, or nothing.
std::optional<std::uint16_t> ansiKeyCode(QChar character);

// The character a key types on the US ANSI layout, or nothing.
std::optional<QString> ansiCharacter(std::uint16_t keyCode);

// What the current layout types for `keyCode`, through the installed translator.
std::optional<QString> translate(std::uint16_t keyCode);

}  // namespace KeyCodeTable
