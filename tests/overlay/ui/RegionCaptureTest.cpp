// Region screenshots on the screen layouts users have: one monitor, a
// primary monitor to the right of another (two RandR monitors on one X
// screen), and Qt scaling the app by a factor. The desktop shows a picture in
// which every pixel names its own position; the region the test's pointer
// drags must come back pixel for pixel.
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

// The colour of root pixel (x, y) in the desktop's picture.
QRgb positionColour(int x, int y) { return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)); }

// Puts the picture on the root window's background: no window of any
// process lies over it, and none moves when the monitors change.
bool paintDesktop()
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return false;
    Display* d = display.get();
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int width = DisplayWidth(d, screen);
    const int height = DisplayHeight(d, screen);
    if (DefaultDepth(d, screen) != 24)
        return false;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, positionColour(x, y));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(picture.bits()),
                                 unsigned(width), unsigned(height), 32, int(picture.bytesPerLine()));
    const Pixmap pixmap = XCreatePixmap(d, root, unsigned(width), unsigned(height), 24);
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    image->data = nullptr;  // the QImage's
    XDestroyImage(image);
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreePixmap(d, pixmap);
    XSync(d, False);
    return true;
}

bool xrandr(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0; }

struct Layout {
    const char* what;
    bool primaryOnTheRight;  // two monitors side by side, the primary one at x = 800
    const char* scaleVariable;
    const char* scale;
    double pixelRatio;
    QPoint from;  // root pixels
    QPoint to;
};

class RegionCaptureTest : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(paintDesktop());
        if (GetParam().primaryOnTheRight) {
            ASSERT_TRUE(xrandr({"--setmonitor", "LEFT", "800/211x1000/264+0+0", "screen"}));
            ASSERT_TRUE(xrandr({"--setmonitor", "*RIGHT", "800/211x1000/264+800+0", "none"}));
        }
    }
    void TearDown() override
    {
        if (GetParam().primaryOnTheRight) {
            xrandr({"--delmonitor", "RIGHT"});
            xrandr({"--delmonitor", "LEFT"});
        }
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
    }

    // The probe's next line that starts with `word` (its log lines pass by).
    QString line(const QString& word)
    {
        QString read;
        wendle::test::waitUntil([&] {
            if (!probe.canReadLine())
                probe.waitForReadyRead(50);
            while (probe.canReadLine()) {
                read = QString::fromUtf8(probe.readLine()).trimmed();
                if (read.startsWith(word + QLatin1Char(' ')))
                    return true;
            }
            read.clear();
            return probe.state() == QProcess::NotRunning;
        });
        return read;
    }

    QProcess probe;
};

TEST_P(RegionCaptureTest, TheDraggedRegionComesBackPixelForPixel)
{
    const Layout& layout = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    if (layout.scaleVariable)
        env.insert(layout.scaleVariable, layout.scale);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString folder = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("captures"));
    probe.start(QStringLiteral(REGION_CAPTURE_PROBE), {folder});
    ASSERT_TRUE(probe.waitForStarted());

    const QStringList ready = line("ready").split(' ');
    ASSERT_EQ(ready.value(0), "ready") << ready.join(' ').toStdString();
    const QRect primary = layout.primaryOnTheRight ? QRect(800, 0, 800, 1000) : QRect(0, 0, 1600, 1000);
    EXPECT_EQ(QRect(ready.value(1).toInt(), ready.value(2).toInt(), ready.value(3).toInt(), ready.value(4).toInt()),
              primary)
        << "the selection covers the whole primary monitor";

    const auto at = [](QPoint point) { return QStringList{QString::number(point.x()), QString::number(point.y())}; };
    const QPoint middle = (layout.from + layout.to) / 2;
    ASSERT_EQ(QProcess::execute("xdotool", QStringList{"mousemove"} + at(layout.from) + QStringList{"mousedown", "1"}),
              0);
    ASSERT_EQ(QProcess::execute("xdotool", QStringList{"mousemove"} + at(middle)), 0);
    ASSERT_EQ(QProcess::execute("xdotool", QStringList{"mousemove"} + at(layout.to) + QStringList{"mouseup", "1"}), 0);

    const QStringList captured = line("captured").split(' ');
    ASSERT_EQ(captured.value(0), "captured") << captured.join(' ').toStdString();
    EXPECT_DOUBLE_EQ(captured.value(2).toDouble(), layout.pixelRatio);
    const QImage picture(captured.value(1));
    const QRect region = QRect(layout.from, layout.to).normalized().adjusted(0, 0, -1, -1);
    ASSERT_EQ(picture.size(), region.size()) << "the region at the screen's full pixel density";
    int wrong = 0;
    QPoint firstWrong;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != positionColour(region.x() + x, region.y() + y) && wrong++ == 0)
                firstWrong = QPoint(x, y);
    EXPECT_EQ(wrong, 0) << "first at " << firstWrong.x() << ',' << firstWrong.y() << ": its colour names "
                        << qRed(picture.pixel(firstWrong)) << '/' << qGreen(picture.pixel(firstWrong)) << '/'
                        << qBlue(picture.pixel(firstWrong));
    EXPECT_TRUE(probe.waitForFinished(10000));
}

// The far corner of the primary monitor lies outside a selection that took
// Qt's scaled size for root pixels.
INSTANTIATE_TEST_SUITE_P(
    ScreenLayouts, RegionCaptureTest,
    ::testing::Values(Layout{"OneMonitor", false, nullptr, nullptr, 1.0, {100, 120}, {300, 270}},
                      Layout{"PrimaryRightOfAnother", true, nullptr, nullptr, 1.0, {900, 100}, {1100, 250}},
                      Layout{"ScaledByTwo", false, "QT_SCALE_FACTOR", "2", 2.0, {1300, 700}, {1500, 900}},
                      Layout{"PrimaryRightOfAnotherScaledByTwo", true, "QT_SCALE_FACTOR", "2", 2.0, {1300, 700},
                             {1500, 900}},
                      Layout{"ScreenScaledByOneAndAHalf", false, "QT_SCREEN_SCALE_FACTORS", "1.5", 1.5, {1351, 803},
                             {1590, 990}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
