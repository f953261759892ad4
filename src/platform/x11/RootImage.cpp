#include "platform/x11/RootImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>
#include <memory>

namespace x11 {

namespace {

// One colour channel of a pixel, scaled to 8 bits, from its mask.
int channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return int(((pixel & mask) >> shift) * 255 / maximum);
}

QImage toImage(XImage& image, const QSize& size)
{
    QImage result(size, QImage::Format_RGB32);
    // The common layout (24-bit colour in 32-bit pixels, the host's byte
    // order) is Qt's own: copied row by row.
    const bool native = image.bits_per_pixel == 32 && image.red_mask == 0xff0000 && image.green_mask == 0x00ff00
                        && image.blue_mask == 0x0000ff
                        && image.byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        if (native) {
            std::memcpy(row, image.data + std::ptrdiff_t(y) * image.bytes_per_line, size_t(size.width()) * 4);
            for (int x = 0; x < size.width(); ++x)
                row[x] |= 0xff000000u;
            continue;
        }
        for (int x = 0; x < size.width(); ++x) {
            const unsigned long pixel = XGetPixel(&image, x, y);
            row[x] = qRgb(channel(pixel, image.red_mask), channel(pixel, image.green_mask),
                          channel(pixel, image.blue_mask));
        }
    }
    return result;
}

}  // namespace

QImage grabRootArea(const QRect& area)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), root, &attributes))
        return {};
    const QRect clipped = area.intersected(QRect(0, 0, attributes.width, attributes.height));
    if (clipped.isEmpty())
        return {};
    XImage* image = XGetImage(display.get(), root, clipped.x(), clipped.y(), unsigned(clipped.width()),
                              unsigned(clipped.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage result = toImage(*image, clipped.size());
    XDestroyImage(image);
    return result;
}

}  // namespace x11
