/*
 * Converts rectangles between logical and native pixels of one screen by scaling around the
 * screen's top-left corner.
 */
#include "overlay/ui/ScreenPixels.h"

#include <QScreen>
#include <qpa/qplatformscreen.h>

namespace screen_pixels {

namespace {

// With origin (1920,0), factor 2 and rect (1930,10 100x50), the result is (1940,20 200x100).
QRectF scaled(const QRectF& rect, const QPointF& origin, qreal factor)
{
    return QRectF(origin + (rect.topLeft() - origin) * factor, rect.size() * factor);
}

}  // namespace

QRect nativeGeometry(const QScreen& screen)
{
    // The server's own figure: scaling Qt's rounded one back can miss a pixel.
    return screen.handle() ? screen.handle()->geometry() : toNative(screen.geometry(), screen);
}

QRect toNative(const QRect& logical, const QScreen& screen)
{
    // An empty rectangle maps to an empty one.
    if (logical.isEmpty())
        return {};
    return scaled(QRectF(logical), screen.geometry().topLeft(), screen.devicePixelRatio()).toAlignedRect();
}

QRect fromNative(const QRect& native, const QScreen& screen)
{
    if (native.isEmpty())
        return {};
    // `toAlignedRect` rounds outward, which is what makes the result cover `native`.
    return scaled(QRectF(native), screen.geometry().topLeft(), 1.0 / screen.devicePixelRatio()).toAlignedRect();
}

}  // namespace screen_pixels
