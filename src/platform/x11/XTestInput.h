#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Synthetic keyboard and pointer input and the active window, on an X server
// with the XTEST extension, through a connection of its own.
namespace x11 {

// The top-level window that has the desktop's focus, as the window manager
// names it in _NET_ACTIVE_WINDOW.
struct ActiveWindow {
    std::uint64_t id = 0;
    QString wmClass;     // the class part of WM_CLASS ("XTerm")
    QString wmInstance;  // the instance part ("xterm")
    std::optional<std::int64_t> pid;  // _NET_WM_PID, when the client set it
};

class XTestInput {
public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    // A display is open and it offers XTEST.
    bool isAvailable() const;

    // The modifier bits of the keys held now (x11::Modifier bits of
    // GlobalShortcuts.h), read from the whole keymap, so keys pressed in any
    // window count.
    unsigned heldModifiers() const;

    // Presses and releases Ctrl+V (Ctrl+Shift+V with `withShift`), the V key
    // taken from the current layout. False when no event could be sent.
    bool postPasteChord(bool withShift);

    // Types the text into the focused window as key presses, with Shift
    // where the layout needs it, read in the layout group active now (a
    // character only another configured layout has is typed in that group,
    // and the active one comes back after); characters no layout has are put
    // on spare keycodes for the time being. A line feed is Return. Nothing
    // is typed, and false comes back, for a control character other than
    // tab and line feed, or when some character has no key and no spare
    // keycode is left.
    bool typeText(const QString& text);

    // Presses and releases a pointer button (1 left, 2 middle, 3 right) at a
    // root-window position, holding the given modifier bits around it (those
    // not held already).
    bool postClick(int button, int x, int y, unsigned modifiers);

    std::optional<ActiveWindow> activeWindow() const;

private:
    bool pressModifiers(unsigned modifiers, bool down);
    // Gives the spare keycodes the last typeText() borrowed their empty
    // mapping back.
    void releaseBorrowedKeycodes();

    struct Connection;
    std::unique_ptr<Connection> x_;
};

}  // namespace x11
