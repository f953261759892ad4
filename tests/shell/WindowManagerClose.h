#pragma once

#include <QString>

// What a window's close button does: asks the window manager to close the
// window (an X11 id as xdotool prints it), which hands the window the close
// request of the desktop's protocol. False without a display.
bool closeThroughTheWindowManager(const QString& windowId);
