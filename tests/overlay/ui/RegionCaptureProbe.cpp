// One region screenshot taken the way a recording takes it on X11: the
// selection layer over the primary screen, a drag by the test's pointer, the
// grab, the capture's file. Prints "ready <x> <y> <width> <height>" (the
// layer's area, root pixels) once the layer is up, then
// "captured <file> <pixel ratio>" and ends.
//   region_capture_probe <folder for the capture>
#include "overlay/ScreenshotCaptureService.h"
#include "overlay/ui/RegionSelectionLayer.h"
#include "overlay/ui/ScreenPixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || !QGuiApplication::primaryScreen())
        return 2;
    ScreenshotCaptureService service(
        {[] { return std::make_unique<RegionSelectionLayerSelector>([](int, QPoint, unsigned) {},
                                                                     RegionSelectionLayer::OwnWindow{}); },
         &RegionSelectionLayer::grab,
         {}},
        QString::fromLocal8Bit(argv[1]));
    service.onCapture = [&](const QImage& image) {
        std::printf("captured %s %g\n", qPrintable(service.capture()->filePath), image.devicePixelRatio());
        std::fflush(stdout);
        // The flash runs its course before the layer goes.
        QTimer::singleShot(400, &app, &QGuiApplication::quit);
    };
    service.activate();
    const QRect area = screen_pixels::nativeGeometry(*QGuiApplication::primaryScreen());
    std::printf("ready %d %d %d %d\n", area.x(), area.y(), area.width(), area.height());
    std::fflush(stdout);
    return app.exec();
}
