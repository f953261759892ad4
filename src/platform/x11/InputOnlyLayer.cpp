#include "platform/x11/InputOnlyLayer.h"

#include "platform/x11/GlobalShortcuts.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11 {

struct InputOnlyLayer::Connection {
    Display* display = nullptr;
    Window window = 0;

    ~Connection()
    {
        if (!display)
            return;
        if (window)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

InputOnlyLayer::InputOnlyLayer(const QString& name, QObject* parent)
    : QObject(parent), x_(std::make_unique<Connection>())
{
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display)
        return;
    Display* display = x_->display;
    XSetWindowAttributes attributes{};
    // Not managed: the window manager neither frames it nor gives it focus.
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    x_->window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                               CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    const QByteArray title = name.toUtf8();
    XStoreName(display, x_->window, title.constData());
    XClassHint hint{const_cast<char*>("wendle"), const_cast<char*>("Wendle")};
    XSetClassHint(display, x_->window, &hint);
    XFlush(display);
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InputOnlyLayer::processPendingEvents);
}

InputOnlyLayer::~InputOnlyLayer() = default;

bool InputOnlyLayer::isAvailable() const { return x_->display && x_->window; }

std::uint64_t InputOnlyLayer::windowId() const { return x_->window; }

void InputOnlyLayer::map(const QRect& area)
{
    if (!isAvailable() || area.isEmpty())
        return;
    XMoveResizeWindow(x_->display, x_->window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()));
    XMapRaised(x_->display, x_->window);
    XSync(x_->display, False);
    mapped_ = true;
}

void InputOnlyLayer::unmap()
{
    if (!isAvailable() || !mapped_)
        return;
    XUnmapWindow(x_->display, x_->window);
    XSync(x_->display, False);
    mapped_ = false;
    // Events still queued belong to the layer that is gone.
    processPendingEvents();
}

void InputOnlyLayer::processPendingEvents()
{
    if (!x_->display)
        return;
    constexpr unsigned kModifiers = shift | control | alt | super;
    while (XPending(x_->display)) {
        XEvent event;
        XNextEvent(x_->display, &event);
        if (!mapped_)
            continue;
        switch (event.type) {
        case ButtonPress:
            emit pressed(int(event.xbutton.button), QPoint(event.xbutton.x_root, event.xbutton.y_root),
                         event.xbutton.state & kModifiers);
            break;
        case MotionNotify:
            emit moved(QPoint(event.xmotion.x_root, event.xmotion.y_root));
            break;
        case ButtonRelease:
            emit released(int(event.xbutton.button), QPoint(event.xbutton.x_root, event.xbutton.y_root),
                          event.xbutton.state & kModifiers);
            break;
        default:
            break;
        }
    }
}

}  // namespace x11
