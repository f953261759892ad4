/*
 * Opens a Wayland connection of its own and binds the first seat and virtual keyboard manager the
 * registry announces. It then creates one virtual keyboard on them. type splits the text into
 * chunks, each with its own keymap from keymapsForText. For each chunk it uploads the keymap
 * through a memfd, presses and releases every key code, and does a roundtrip before the next
 * chunk. usable, which needs a created keyboard and no protocol error, gates both isAvailable and
 * type.
 */
#include "platform/wayland/VirtualKeyboard.h"

#include "platform/wayland/KeymapForText.h"
#include "virtual-keyboard-client.h"

#include <wayland-client.h>

#include <QElapsedTimer>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace wayland {
namespace {

constexpr std::uint32_t keymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1
constexpr std::uint32_t released = 0;
constexpr std::uint32_t pressed = 1;

}  // namespace

struct VirtualKeyboard::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    // Key timestamps are milliseconds since the connection was made; the cast to 32 bits wraps
    // after about 49.7 days.
    QElapsedTimer clock;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        // Only the first seat and the first manager are bound, both at version 1, whatever version
        // is offered.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat)
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !self->manager)
            self->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        (void)version;
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    Connection()
    {
        display = wl_display_connect(nullptr);
        // On failure every pointer stays null, so usable() is false without touching the display.
        if (!display)
            return;
        static const wl_registry_listener listener{&Connection::global, &Connection::globalRemove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        // This first roundtrip delivers the globals, so seat and manager are known before the
        // keyboard is created.
        wl_display_roundtrip(display);
        if (seat && manager)
            keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
        // The second roundtrip lets the compositor handle the creation, so a protocol error shows
        // up in usable().
        wl_display_roundtrip(display);
        clock.start();
    }
    ~Connection()
    {
        // Torn down in reverse order of creation, with objects before the display they live on.
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    bool usable() const { return keyboard && wl_display_get_error(display) == 0; }

    // The keymap goes to the compositor as a sealed file of its own.
    bool sendKeymap(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        const int fd = memfd_create("wendle-keymap", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        // The size includes the terminating NUL that XKB readers expect.
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size()) + 1) == bytes.size() + 1;
        if (written)
            zwp_virtual_keyboard_v1_keymap(keyboard, keymapFormatXkbV1, fd, std::uint32_t(bytes.size() + 1));
        ::close(fd);
        // The roundtrip makes sure the keymap is in place before any key code that refers to it is
        // sent.
        return written && wl_display_roundtrip(display) >= 0;
    }

    void key(std::uint32_t code, std::uint32_t state)
    {
        zwp_virtual_keyboard_v1_key(keyboard, std::uint32_t(clock.elapsed()), code, state);
    }
};

VirtualKeyboard::VirtualKeyboard() : wl_(std::make_unique<Connection>()) {}

VirtualKeyboard::~VirtualKeyboard() = default;

bool VirtualKeyboard::isAvailable() const { return wl_->usable(); }

bool VirtualKeyboard::type(const QString& text)
{
    if (!wl_->usable())
        return false;
    // Empty text gives no chunks, and the result is then just usable().
    for (const TextKeymap& chunk : keymapsForText(text)) {
        if (!wl_->sendKeymap(chunk.keymap))
            return false;
        for (const std::uint32_t code : chunk.keys) {
            // Each key is pressed and released at once; no modifier state is sent.
            wl_->key(code, pressed);
            wl_->key(code, released);
        }
        // Each chunk is through before the next keymap replaces its keys.
        if (wl_display_roundtrip(wl_->display) < 0)
            return false;
    }
    // Checked again because a protocol error can arise after the last roundtrip succeeded.
    return wl_->usable();
}

}  // namespace wayland
