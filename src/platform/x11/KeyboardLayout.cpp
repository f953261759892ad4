#include "platform/x11/KeyboardLayout.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicitComponents
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace x11 {

struct KeyboardLayout::State {
    xcb_connection_t* connection = nullptr;
    uint8_t xkbEventBase = 0;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* plain = nullptr;  // only the active layout group, no modifiers
    xkb_layout_index_t group = 0;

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

KeyboardLayout::KeyboardLayout(QObject* parent) : QObject(parent), state_(std::make_unique<State>())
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
                                     nullptr, &state_->xkbEventBase, nullptr))
        return;
    state_->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Selected before the first read, so a change in between is not lost.
    if (watchServerChanges()) {
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(state_->connection), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &KeyboardLayout::processPendingEvents);
    }
    reload();
}

KeyboardLayout::~KeyboardLayout() = default;

bool KeyboardLayout::watchServerChanges()
{
    // A new keymap arrives as a new-keyboard notice (setxkbmap uploads a
    // whole keyboard description) or a map notice (a changed key); a switch
    // between the configured layouts is a change of the locked, latched or
    // base group. Modifier changes are left out: they never change a label.
    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
                                | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
                                  | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
                                  | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS
                                  | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr uint16_t newKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    constexpr uint16_t groupParts = XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH
                                    | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = newKeyboard;
    details.newKeyboardDetails = newKeyboard;
    details.affectState = groupParts;
    details.stateDetails = groupParts;
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
        state_->connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, mapParts, mapParts, &details);
    xcb_generic_error_t* error = xcb_request_check(state_->connection, cookie);
    std::free(error);
    return error == nullptr;
}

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
    state_->group = live ? xkb_state_serialize_layout(live, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    if (live)
        xkb_state_unref(live);
    state_->plain = xkb_state_new(state_->keymap);
    xkb_state_update_mask(state_->plain, 0, 0, 0, 0, 0, state_->group);
}

QString KeyboardLayout::everyKeysText() const
{
    QString texts;
    if (!state_->keymap)
        return texts;
    const xkb_keycode_t last = xkb_keymap_max_keycode(state_->keymap);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(state_->keymap); code <= last; ++code)
        texts += text(int(code)).value_or(QString()) + QChar(0);
    return texts;
}

void KeyboardLayout::processPendingEvents()
{
    if (!state_->connection)
        return;
    const QString before = everyKeysText();
    // Reading the keymap again waits on replies, and notices that arrive
    // meanwhile are queued without waking the socket notifier: look again
    // until a pass finds nothing new.
    for (;;) {
        bool keymapChanged = false;
        bool groupChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(state_->connection)) {
            if ((event->response_type & 0x7f) == state_->xkbEventBase) {
                // Every XKB event carries its own kind in the second byte.
                switch (event->pad0) {
                case XCB_XKB_NEW_KEYBOARD_NOTIFY:
                case XCB_XKB_MAP_NOTIFY:
                    keymapChanged = true;
                    break;
                case XCB_XKB_STATE_NOTIFY: {
                    const auto* notice = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                    groupChanged = groupChanged || xkb_layout_index_t(notice->group) != state_->group;
                    break;
                }
                default:
                    break;
                }
            }
            std::free(event);
        }
        if (!keymapChanged && !groupChanged)
            break;
        reload();
    }
    // A new-keyboard notice also comes whenever input moves to another
    // keyboard of the same layout (a second keyboard, synthetic input):
    // only a change of what the keys type is announced.
    if (everyKeysText() != before)
        emit changed();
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
