// The region selection over a real X server (the test's Xvfb), driven by
// xdotool as a user's pointer: the capsule that steps aside for a capture
// and the moment the recording ends.
#include "LevelRecorder.h"

#include "overlay/ScreenshotCaptureService.h"
#include "overlay/ui/RecordingOverlay.h"
#include "overlay/ui/RegionSelectionLayer.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

void xdotool(const QStringList& arguments) { wendle::test::commandOutput(QStringLiteral("xdotool"), arguments); }

void dragAcross(const QRect& area)
{
    xdotool({"mousemove", QString::number(area.left()), QString::number(area.top()), "mousedown", "1"});
    xdotool({"mousemove", QString::number(area.center().x()), QString::number(area.center().y())});
    xdotool({"mousemove", QString::number(area.right()), QString::number(area.bottom()), "mouseup", "1"});
}

// The session's wiring of a recording: the capsule, and a selection layer
// that keeps it above itself and out of the picture.
class RegionSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
    }

    // A recording's start: the capsule on the screen, the layer over it.
    QQuickView* startRecording()
    {
        overlay.showRecording(recorder);
        service.activate();
        QQuickView* window = overlay.window();
        if (!window || !wendle::test::waitUntil([&] { return window->isExposed(); }))
            return nullptr;
        return window;
    }

    ScreenshotCaptureService::Platform platform()
    {
        return {
            [this] {
                return std::make_unique<RegionSelectionLayerSelector>(
                    [](int, QPoint, unsigned) {},
                    RegionSelectionLayer::OwnWindow{
                        [this] { overlay.raise(); },
                        [this] { return overlay.screenGeometry(); },
                        [this](bool aside) {
                            overlay.setSteppedAside(aside);
                            if (aside && onStepAside)
                                onStepAside();
                        },
                    });
            },
            [](const QRect& region) {
                QImage image(region.size(), QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                return image;
            },
            {},
        };
    }

    LevelRecorder recorder;
    RecordingOverlay overlay{{[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }}};
    std::function<void()> onStepAside;
    ScreenshotCaptureService service{platform(), QDir(wendle::test::scratchDir()).filePath("runtime/wendle")};
};

// The recording ends while a capture waits for the screen under the capsule
// to repaint: the capsule must come back for the next recording.
TEST_F(RegionSelectionTest, ARecordingThatEndsRightAfterADragOverTheCapsuleLeavesItFreeToShowAgain)
{
    QQuickView* window = startRecording();
    ASSERT_NE(window, nullptr);
    const QRect capsule = overlay.screenGeometry();
    ASSERT_FALSE(capsule.isEmpty());

    bool steppedAside = false;
    // The keys go up a turn after the capsule stepped aside, well inside the
    // wait for the repaint below it.
    onStepAside = [&] {
        steppedAside = true;
        QTimer::singleShot(0, &overlay, [&] {
            service.deactivate();
            overlay.showTranscribing();
        });
    };
    dragAcross(capsule.adjusted(-60, -6, 60, 60));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return steppedAside && !service.isActive(); }));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return window->isVisible(); }))
        << "the transcription is shown once the selection is gone";

    overlay.hide();
    ASSERT_TRUE(wendle::test::waitUntil(
        [&] { return overlay.presenter().visibility() == OverlayPresenter::Visibility::hidden; }));
    overlay.showRecording(recorder);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return window->isVisible(); }))
        << "the next recording's capsule is on the screen";
}

// A capture that runs its course: the capsule steps aside for the grab only,
// the picture is taken, and the layer opens again for the next drag.
TEST_F(RegionSelectionTest, ADragOverTheCapsuleTakesItAwayForTheGrabAndBringsItBack)
{
    QQuickView* window = startRecording();
    ASSERT_NE(window, nullptr);
    int captures = 0;
    service.onCapture = [&](const QImage&) { ++captures; };
    bool awayDuringGrab = false;
    onStepAside = [&] { awayDuringGrab = !window->isVisible(); };

    const QRect dragged = overlay.screenGeometry().adjusted(-60, -6, 60, 60);
    dragAcross(dragged);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return captures == 1; }));
    EXPECT_TRUE(awayDuringGrab);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(service.capture());

    // The region flashes white and fades back, over the picture just taken.
    const QRect region(dragged.topLeft(), dragged.size() - QSize(1, 1));
    EXPECT_EQ(service.capture()->image.size(), region.size());
    CaptureFlash* flash = nullptr;
    for (QWindow* shown : QGuiApplication::topLevelWindows())
        if (auto* candidate = qobject_cast<CaptureFlash*>(shown))
            flash = candidate;
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->geometry(), region);
    EXPECT_EQ(flash->fade().duration(), 150);
    EXPECT_EQ(flash->fade().easingCurve().type(), QEasingCurve::OutQuad);
    EXPECT_DOUBLE_EQ(flash->fade().startValue().toDouble(), 0.3);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !flash->isVisible(); }));
    EXPECT_DOUBLE_EQ(flash->white(), 0.0);
    EXPECT_TRUE(window->isVisible()) << "the capsule stays above the flash";
    service.deactivate();
    service.cleanupPreviousCapture();
}

}  // namespace
