#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// An XKB keymap in which each key types exactly one of the characters of a
// text, for a virtual keyboard that has to type arbitrary text.
namespace wayland {

struct TextKeymap {
    QString keymap;                   // XKB text form
    std::vector<std::uint32_t> keys;  // evdev key codes, one per character, in order
};

// The texts' characters in chunks of keymaps: a keymap holds at most
// `maxKeys` different characters, so a text with more becomes several.
// Characters without a keysym are left out.
std::vector<TextKeymap> keymapsForText(const QString& text, int maxKeys = 200);

// The keysym that types one character: line feeds are Return, tabs Tab; 0
// for a carriage return (a CR LF pair is one line break) and for characters
// no keysym types.
std::uint32_t keysymForCharacter(char32_t codePoint);

}  // namespace wayland
