#pragma once

#include <QImage>
#include <QRect>

namespace x11 {

// The pixels the X server shows in `area` of the root window (root pixels,
// across every monitor), read on a connection of its own; the part of `area`
// outside the root window is left out. A null image when there is no X
// server or it cannot be read.
QImage grabRootArea(const QRect& area);

}  // namespace x11
