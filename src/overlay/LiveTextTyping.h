/*
 * Two TextTyping backends for Wayland, each wrapping a keyboard object and reporting readiness,
 * typing text, and naming itself for logs.
 */
#pragma once

#include "overlay/TypedTextDelivery.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/VirtualKeyboard.h"

// The wlroots compositors' virtual keyboard.
class VirtualKeyboardTyping final : public TextTyping {
public:
    // Same test as isReady, offered without the interface so it can be checked directly on this
    // type.
    bool isAvailable() const { return keyboard_.isAvailable(); }
    bool isReady() const override { return keyboard_.isAvailable(); }
    bool type(const QString& text) override { return keyboard_.type(text); }
    QString name() const override { return QStringLiteral("virtual keyboard"); }

private:
    wayland::VirtualKeyboard keyboard_;
};

// The RemoteDesktop portal's keyboard, once the user has consented.
class RemoteDesktopTyping final : public TextTyping {
public:
    // Mutable access lets the owner drive the portal's consent. Typing counts as ready only once
    // the keyboard reaches its ready state.
    wayland::RemoteDesktopKeyboard& keyboard() { return keyboard_; }
    bool isReady() const override { return keyboard_.state() == wayland::RemoteDesktopKeyboard::State::ready; }
    bool type(const QString& text) override { return keyboard_.type(text); }
    QString name() const override { return QStringLiteral("remote desktop portal"); }

private:
    wayland::RemoteDesktopKeyboard keyboard_;
};
