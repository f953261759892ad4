#include "platform/x11/XTestInput.h"

#include "platform/x11/GlobalShortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace x11 {
namespace {

struct ModifierKey {
    unsigned bit;
    KeySym keysym;
};
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {shift, XK_Shift_L},
    {control, XK_Control_L},
    {alt, XK_Alt_L},
    {super, XK_Super_L},
}};

// Reads one property of a window; the caller frees the data with XFree.
struct Property {
    unsigned char* data = nullptr;
    unsigned long items = 0;
    int format = 0;
    ~Property()
    {
        if (data)
            XFree(data);
    }
};

bool readProperty(Display* display, Window window, Atom property, Atom type, Property& out)
{
    Atom actualType = 0;
    unsigned long remaining = 0;
    return XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &out.format, &out.items,
                              &remaining, &out.data) == Success
           && out.data && out.items > 0;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The window with the input focus, or its nearest ancestor that carries a
// WM_CLASS: the client's top-level window.
Window focusedTopLevel(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    while (focus && focus != PointerRoot && focus != root) {
        XClassHint hint{};
        if (XGetClassHint(display, focus, &hint)) {
            XFree(hint.res_name);
            XFree(hint.res_class);
            return focus;
        }
        Window parent = 0, rootReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        focus = parent;
    }
    return 0;
}

}  // namespace

struct XTestInput::Connection {
    Display* display = nullptr;
    bool hasXTest = false;
    // Spare keycodes the last typing mapped to characters the layout lacks.
    std::vector<KeyCode> borrowed;

    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

XTestInput::XTestInput() : x_(std::make_unique<Connection>())
{
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    x_->hasXTest = XTestQueryExtension(x_->display, &eventBase, &errorBase, &major, &minor);
}

XTestInput::~XTestInput()
{
    if (x_->display)
        releaseBorrowedKeycodes();
}

bool XTestInput::isAvailable() const { return x_->display && x_->hasXTest; }

unsigned XTestInput::heldModifiers() const
{
    if (!x_->display)
        return 0;
    char keys[32] = {};
    XQueryKeymap(x_->display, keys);
    XModifierKeymap* map = XGetModifierMapping(x_->display);
    if (!map)
        return 0;
    unsigned held = 0;
    for (int index = 0; index < 8; ++index) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
            if (code && (keys[code / 8] & (1 << (code % 8))))
                held |= 1u << index;
        }
    }
    XFreeModifiermap(map);
    return held & (shift | control | alt | super);
}

bool XTestInput::pressModifiers(unsigned modifiers, bool down)
{
    bool sent = true;
    for (const ModifierKey& key : kModifierKeys) {
        if (!(modifiers & key.bit))
            continue;
        const KeyCode code = XKeysymToKeycode(x_->display, key.keysym);
        sent = code && XTestFakeKeyEvent(x_->display, code, down ? True : False, CurrentTime) && sent;
    }
    return sent;
}

bool XTestInput::postPasteChord(bool withShift)
{
    if (!isAvailable())
        return false;
    const KeyCode v = XKeysymToKeycode(x_->display, XK_v);
    if (!v)
        return false;
    const unsigned modifiers = control | (withShift ? shift : 0u);
    bool sent = pressModifiers(modifiers, true);
    sent = XTestFakeKeyEvent(x_->display, v, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(x_->display, v, False, CurrentTime) && sent;
    sent = pressModifiers(modifiers, false) && sent;
    XSync(x_->display, False);
    return sent;
}

namespace {

// The keysym that types one character: Latin-1 keysyms are their code
// points, the others the Unicode range. Control characters other than tab
// and line feed have none: a key for them would act on the target (Ctrl+C,
// Ctrl+D, Escape) instead of typing.
KeySym keysymFor(char32_t c)
{
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return NoSymbol;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

// One key press of the typing: the key, the layout group it is read in, and
// whether Shift goes with it.
struct Stroke {
    KeyCode code = 0;
    int group = 0;
    bool shifted = false;
};

// The keyboard description the typing looks keys up in.
class Keymap {
public:
    explicit Keymap(Display* display) : xkb_(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {}
    ~Keymap()
    {
        if (xkb_)
            XkbFreeKeyboard(xkb_, 0, True);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    bool isValid() const { return xkb_ != nullptr; }
    int minCode() const { return xkb_->min_key_code; }
    int maxCode() const { return xkb_->max_key_code; }
    int groups(int code) const { return XkbKeyNumGroups(xkb_, code); }

    // The group a key is read in while `group` is the keyboard's group: a
    // key with fewer groups wraps, clamps or redirects as its type says.
    int groupOfKey(int code, int group) const
    {
        const int count = groups(code);
        if (count == 0 || group < count)
            return group;
        const unsigned char info = XkbKeyGroupInfo(xkb_, code);
        switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return count - 1;
        case XkbRedirectIntoRange: {
            const int target = XkbOutOfRangeGroupNumber(info);
            return target < count ? target : 0;
        }
        default:
            return group % count;
        }
    }

    // The stroke that types `wanted` with the key read in `keyGroup` while
    // the keyboard is in `group`: the plain level, or the one Shift selects.
    std::optional<Stroke> strokeIn(int code, int keyGroup, int group, KeySym wanted) const
    {
        const int width = XkbKeyGroupWidth(xkb_, code, keyGroup);
        if (width > 0 && XkbKeySymEntry(xkb_, code, 0, keyGroup) == wanted)
            return Stroke{KeyCode(code), group, false};
        if (width > 1 && XkbKeySymEntry(xkb_, code, 1, keyGroup) == wanted && shiftSelectsSecondLevel(code, keyGroup))
            return Stroke{KeyCode(code), group, true};
        return std::nullopt;
    }

private:
    bool shiftSelectsSecondLevel(int code, int keyGroup) const
    {
        const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, code, keyGroup);
        for (int i = 0; type && i < type->map_count; ++i) {
            const XkbKTMapEntryRec& entry = type->map[i];
            if (entry.active && entry.level == 1 && entry.mods.mask == ShiftMask)
                return true;
        }
        return false;
    }

    XkbDescPtr xkb_;
};

}  // namespace

bool XTestInput::typeText(const QString& text)
{
    if (!isAvailable())
        return false;
    Display* display = x_->display;
    // Given back only now, not right after the last typing: a client that
    // reads the mapping when it handles the keys would have found them empty.
    releaseBorrowedKeycodes();
    const Keymap keymap(display);
    XkbStateRec state{};
    if (!keymap.isValid() || XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    // Keys are read in the layout group that is active now; a character
    // only another configured layout has is typed with that group locked
    // for its key, and the user's group comes back after the last key.
    const int activeGroup = state.group;
    int groupCount = 1;
    for (int code = keymap.minCode(); code <= keymap.maxCode(); ++code)
        groupCount = std::max(groupCount, keymap.groups(code));
    const auto strokeInGroup = [&](int group, KeySym wanted) -> std::optional<Stroke> {
        for (int code = keymap.minCode(); code <= keymap.maxCode(); ++code) {
            if (keymap.groups(code) == 0)
                continue;
            if (const auto stroke = keymap.strokeIn(code, keymap.groupOfKey(code, group), group, wanted))
                return stroke;
        }
        return std::nullopt;
    };
    const auto strokeFor = [&](KeySym wanted) -> std::optional<Stroke> {
        if (const auto stroke = strokeInGroup(activeGroup, wanted))
            return stroke;
        for (int group = 0; group < groupCount; ++group) {
            if (group == activeGroup)
                continue;
            if (const auto stroke = strokeInGroup(group, wanted))
                return stroke;
        }
        return std::nullopt;
    };
    std::vector<int> spare;
    for (int code = keymap.maxCode(); code >= keymap.minCode(); --code) {
        if (keymap.groups(code) == 0)
            spare.push_back(code);
    }

    std::vector<Stroke> strokes;
    std::vector<std::pair<KeySym, KeyCode>> lent;
    for (const char32_t c : text.toStdU32String()) {
        const KeySym wanted = keysymFor(c);
        if (wanted == NoSymbol)
            return false;
        if (const auto stroke = strokeFor(wanted)) {
            strokes.push_back(*stroke);
            continue;
        }
        const auto already = std::find_if(lent.cbegin(), lent.cend(), [wanted](const auto& l) { return l.first == wanted; });
        if (already != lent.cend()) {
            strokes.push_back({already->second, activeGroup, false});
            continue;
        }
        if (spare.empty())
            return false;
        const KeyCode code = KeyCode(spare.back());
        spare.pop_back();
        lent.emplace_back(wanted, code);
        // A borrowed key has one group, which every group of the keyboard reaches.
        strokes.push_back({code, activeGroup, false});
    }

    for (const auto& [keysym, code] : lent) {
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        x_->borrowed.push_back(code);
    }
    // Clients read the new mapping on the notice that precedes the keys.
    XSync(display, False);
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    int lockedGroup = state.locked_group;
    bool sent = true;
    for (const Stroke& stroke : strokes) {
        // The server stamps each key with the group of its moment, so a
        // client that reads its keys later still reads them right.
        const int lock = stroke.group == activeGroup ? int(state.locked_group) : stroke.group;
        if (lock != lockedGroup) {
            sent = XkbLockGroup(display, XkbUseCoreKbd, unsigned(lock)) && sent;
            lockedGroup = lock;
        }
        if (stroke.shifted)
            sent = shiftCode && XTestFakeKeyEvent(display, shiftCode, True, CurrentTime) && sent;
        sent = XTestFakeKeyEvent(display, stroke.code, True, CurrentTime) && sent;
        sent = XTestFakeKeyEvent(display, stroke.code, False, CurrentTime) && sent;
        if (stroke.shifted)
            sent = shiftCode && XTestFakeKeyEvent(display, shiftCode, False, CurrentTime) && sent;
    }
    if (lockedGroup != state.locked_group)
        sent = XkbLockGroup(display, XkbUseCoreKbd, state.locked_group) && sent;
    XSync(display, False);
    return sent;
}

void XTestInput::releaseBorrowedKeycodes()
{
    for (const KeyCode code : x_->borrowed) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(x_->display, code, 2, none, 1);
    }
    if (!x_->borrowed.empty())
        XSync(x_->display, False);
    x_->borrowed.clear();
}

bool XTestInput::postClick(int button, int x, int y, unsigned modifiers)
{
    if (!isAvailable())
        return false;
    // Keys the user still holds stay as they are: a synthetic release would
    // end a push-to-talk that is under way.
    const unsigned missing = modifiers & ~heldModifiers();
    bool sent = XTestFakeMotionEvent(x_->display, -1, x, y, CurrentTime);
    sent = pressModifiers(missing, true) && sent;
    sent = XTestFakeButtonEvent(x_->display, unsigned(button), True, CurrentTime) && sent;
    sent = XTestFakeButtonEvent(x_->display, unsigned(button), False, CurrentTime) && sent;
    sent = pressModifiers(missing, false) && sent;
    XSync(x_->display, False);
    return sent;
}

std::optional<ActiveWindow> XTestInput::activeWindow() const
{
    if (!x_->display)
        return std::nullopt;
    Display* display = x_->display;
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // The window may be gone by the time it is asked.
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    Window window = 0;
    Property active;
    if (readProperty(display, DefaultRootWindow(display), activeAtom, XA_WINDOW, active) && active.format == 32)
        window = *reinterpret_cast<Window*>(active.data);
    else
        window = focusedTopLevel(display);  // no window manager names it
    if (!window) {
        XSetErrorHandler(previous);
        return std::nullopt;
    }
    ActiveWindow result;
    result.id = window;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        result.wmInstance = QString::fromLocal8Bit(hint.res_name);
        result.wmClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Property pid;
    if (readProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, pid)
        && pid.format == 32)
        result.pid = std::int64_t(*reinterpret_cast<unsigned long*>(pid.data));
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

}  // namespace x11
