#pragma once

#include <QRect>

class QScreen;

// Between Qt's coordinates (device-independent, scaled by the screen's
// factor) and the display server's own pixels (X root pixels), for one
// screen: Qt keeps a screen's top-left corner where the server has it and
// scales everything from there.
namespace screen_pixels {

QRect nativeGeometry(const QScreen& screen);
QRect toNative(const QRect& logical, const QScreen& screen);
// The logical rectangle that covers `native`.
QRect fromNative(const QRect& native, const QScreen& screen);

}  // namespace screen_pixels
