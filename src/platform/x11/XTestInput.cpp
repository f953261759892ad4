#include "platform/x11/XTestInput.h"

#include "platform/x11/GlobalShortcuts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>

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

XTestInput::~XTestInput() = default;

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
