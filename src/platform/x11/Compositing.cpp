/*
 * Reports whether a compositing manager runs by checking for an owner of the _NET_WM_CM_S
 * selection of the default screen, for example _NET_WM_CM_S0 on screen 0. Without an X11 display
 * the answer is false.
 */
#include "platform/x11/Compositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>

namespace x11 {

bool compositorRunning()
{
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = application ? application->display() : nullptr;
    if (!display)
        return false;
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    // No owner returns None, which means no compositor is running.
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
}

}  // namespace x11
