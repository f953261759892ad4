/*
 * Lists the top-level windows of the X display named by the environment, each with its owning
 * process id and title. Windows come from the window manager's _NET_CLIENT_LIST when it is
 * present; without one, the viewable children of the root window are used. The pid comes from
 * _NET_WM_PID, and is 0 when that is unknown. The title prefers the UTF-8 _NET_WM_NAME and falls
 * back to WM_NAME. Without a display the answer is nullopt, not an empty list.
 */
#include "meetings/detection/LiveDetectionSources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// One property as raw items; empty when missing.
std::vector<unsigned char> property(Display* display, Window window, Atom name, Atom type, int* format,
                                    unsigned long* items)
{
    Atom actualType = None;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    *items = 0;
    // Reads up to 1 << 16 items of the requested type without deleting the property; a failed
    // call, a missing property or one of another type gives an empty result.
    if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, type, &actualType, format, items, &after, &data)
            != Success
        || !data)
        return {};
    // Xlib stores format-32 items as C longs, so each takes sizeof(long) bytes; formats 8 and 16
    // take 1 and 2. Example: 3 window ids at format 32 on 64-bit Linux are 3 * 8 = 24 bytes.
    const std::size_t bytes = *items * std::size_t(*format == 32 ? sizeof(long) : std::size_t(*format / 8));
    std::vector<unsigned char> out(data, data + bytes);
    XFree(data);
    return out;
}

std::optional<QString> titleOf(Display* display, Window window)
{
    int format = 0;
    unsigned long items = 0;
    const auto name = property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                               XInternAtom(display, "UTF8_STRING", False), &format, &items);
    // An empty UTF-8 title falls through to the legacy name as well.
    if (!name.empty())
        return QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) && plain) {
        const QString title = QString::fromLocal8Bit(plain);
        XFree(plain);
        return title;
    }
    return std::nullopt;
}

qint64 pidOf(Display* display, Window window)
{
    int format = 0;
    unsigned long items = 0;
    const auto pid = property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, &format, &items);
    // A missing pid, another format or a short property gives 0, which matches no process.
    if (pid.size() < sizeof(long) || format != 32)
        return 0;
    return qint64(*reinterpret_cast<const long*>(pid.data()));
}

}  // namespace

std::optional<QList<DesktopWindow>> x11Windows()
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    std::vector<Window> windows;
    int format = 0;
    unsigned long items = 0;
    const auto clients = property(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, &format, &items);
    if (!clients.empty() && format == 32) {
        // Format-32 window ids arrive as longs, and items counts ids, not bytes.
        const auto* ids = reinterpret_cast<const long*>(clients.data());
        windows.assign(ids, ids + items);
    } else {
        // No window manager: the viewable top-level windows.
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                // Unmapped and unviewable windows are skipped.
                if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable)
                    windows.push_back(children[i]);
            }
            XFree(children);
        }
    }
    QList<DesktopWindow> result;
    for (const Window window : windows)
        result.append({pidOf(d, window), titleOf(d, window)});
    return result;
}
