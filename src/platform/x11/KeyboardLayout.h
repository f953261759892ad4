#pragma once

#include <QString>

#include <memory>
#include <optional>

// What each key types on the keyboard layout the X server currently uses,
// read through xkbcommon.
namespace x11 {

class KeyboardLayout {
public:
    KeyboardLayout();
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    bool isAvailable() const;
    // Reads the server's keymap and active layout again.
    void reload();
    // The text the key types with no modifiers held on the active layout, or
    // nothing for keys that type nothing (modifiers, function keys).
    std::optional<QString> text(int xKeycode) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace x11
