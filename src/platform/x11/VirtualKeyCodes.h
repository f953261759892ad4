#pragma once

#include <cstdint>
#include <optional>

// The app stores keys as virtual key codes that name a physical key position
// (the code of "a" is the key left of "s", whatever the layout types there).
// X11 servers with the evdev keymap number the same positions as the Linux
// input layer plus 8; this table links the two.
namespace x11 {

std::optional<int> xKeycodeForVirtualKey(std::uint16_t virtualKeyCode);
std::optional<std::uint16_t> virtualKeyForXKeycode(int xKeycode);

}  // namespace x11
