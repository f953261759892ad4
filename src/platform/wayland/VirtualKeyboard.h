#pragma once

#include <QString>

#include <memory>

// Typing into whatever surface has the keyboard focus, through the virtual
// keyboard that wlroots compositors (sway, Hyprland, river, Wayfire) offer,
// on a Wayland connection of its own. Each text is sent with a keymap made
// for it, so every character arrives whatever layout the user has chosen.
namespace wayland {

class VirtualKeyboard {
public:
    VirtualKeyboard();
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // The compositor offers the virtual keyboard and a seat.
    bool isAvailable() const;

    // Presses and releases one key per character; line breaks are Return,
    // tabs are Tab. False when the connection failed part way.
    bool type(const QString& text);

private:
    struct Connection;
    std::unique_ptr<Connection> wl_;
};

}  // namespace wayland
