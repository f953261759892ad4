#include "WindowManagerClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

// Whether the window manager lists the window among the clients it manages. A
// window is mapped, and found by xdotool, before the window manager takes it
// on; on a loaded machine that can take seconds, and a close asked for before
// then is dropped by the window manager, not handed to the window.
bool managed(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 65536, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success || !data)
        return false;
    bool listed = false;
    if (type == XA_WINDOW && format == 32) {
        const auto* clients = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !listed; ++i)
            listed = clients[i] == window;
    }
    XFree(data);
    return listed;
}

}  // namespace

bool closeThroughTheWindowManager(const QString& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = Window(windowId.toULong());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!managed(display, window) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // asked for by the user's own tools
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}
