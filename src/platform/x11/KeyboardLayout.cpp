#include "platform/x11/KeyboardLayout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace x11 {

struct KeyboardLayout::State {
    xcb_connection_t* connection = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* plain = nullptr;  // only the active layout group, no modifiers

    void dropKeymap()
    {
        if (plain)
            xkb_state_unref(plain);
        if (keymap)
            xkb_keymap_unref(keymap);
        plain = nullptr;
        keymap = nullptr;
    }

    ~State()
    {
        dropKeymap();
        if (context)
            xkb_context_unref(context);
        if (connection)
            xcb_disconnect(connection);
    }
};

KeyboardLayout::KeyboardLayout() : state_(std::make_unique<State>())
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    state_->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state_->connection)) {
        xcb_disconnect(state_->connection);
        state_->connection = nullptr;
        return;
    }
    if (!xkb_x11_setup_xkb_extension(state_->connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                     nullptr, nullptr, nullptr))
        return;
    state_->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    reload();
}

KeyboardLayout::~KeyboardLayout() = default;

bool KeyboardLayout::isAvailable() const
{
    return state_->plain != nullptr;
}

void KeyboardLayout::reload()
{
    if (!state_->context)
        return;
    state_->dropKeymap();
    const int32_t device = xkb_x11_get_core_keyboard_device_id(state_->connection);
    if (device < 0)
        return;
    state_->keymap = xkb_x11_keymap_new_from_device(state_->context, state_->connection, device,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!state_->keymap)
        return;
    xkb_state* live = xkb_x11_state_new_from_device(state_->keymap, state_->connection, device);
    const xkb_layout_index_t group = live ? xkb_state_serialize_layout(live, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    if (live)
        xkb_state_unref(live);
    state_->plain = xkb_state_new(state_->keymap);
    xkb_state_update_mask(state_->plain, 0, 0, 0, 0, 0, group);
}

std::optional<QString> KeyboardLayout::text(int xKeycode) const
{
    if (!state_->plain)
        return std::nullopt;
    char buffer[16] = {};
    const int size = xkb_state_key_get_utf8(state_->plain, xkb_keycode_t(xKeycode), buffer, sizeof buffer);
    if (size <= 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(buffer, size);
    // Control characters (Return, Tab, Escape) are not labels.
    if (text.size() == 1 && text.at(0).unicode() < 0x20)
        return std::nullopt;
    return text;
}

}  // namespace x11
