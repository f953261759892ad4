#include "LevelRecorder.h"

#include "overlay/ThemeColors.h"
#include "overlay/Waveform.h"
#include "overlay/ui/RecordingOverlay.h"

#include "support/TestSupport.h"

#include <QEasingCurve>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

QStringList* warnings = nullptr;

class RecordingOverlayTest : public ::testing::TestWithParam<WaveformStyle> {
protected:
    void SetUp() override
    {
        warnings = &collected;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            // The offscreen platform cannot shape or fade windows; it says so.
            if (type != QtDebugMsg && type != QtInfoMsg && warnings && !m.startsWith("This plugin does not support"))
                warnings->append(m);
        });
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        warnings = nullptr;
    }

    QStringList collected;
    QtMessageHandler previous = nullptr;
    LevelRecorder recorder;
};

TEST_P(RecordingOverlayTest, ShowsEachStageInAWindowThatNeverTakesFocus)
{
    const WaveformStyle style = GetParam();
    RecordingOverlay overlay({[] { return ColorTheme::mint; }, [style] { return style; }});
    overlay.showRecording(recorder);
    QQuickView* window = overlay.window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->rootObject(), nullptr) << collected.join('\n').toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(overlay.stateName(), "recording");
    EXPECT_EQ(overlay.waveformStyle(), rawValue(style));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));

    // Top centre of the work area, shaped like its capsule.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(overlay.screenGeometry().center().x(), area.center().x(), 1);
    EXPECT_EQ(overlay.screenGeometry().top(), area.top() + 8);
    EXPECT_TRUE(window->geometry().contains(overlay.screenGeometry()));
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0))) << "the corner is outside the capsule";

    recorder.level = 0.2f;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return overlay.level() == Waveform::displayLevel(double(0.2f)); }));

    overlay.showTranscribing();
    EXPECT_EQ(overlay.stateName(), "transcribing");
    overlay.showError(QString(300, QChar('w')), 2.0);
    EXPECT_EQ(overlay.message().size(), 300);
    // Icon, spacing, text, the margins on either side and the gap.
    const int widest = 12 + 7 + 420 + 16 + 8 + 10;
    // The wings are laid out before the next frame.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return overlay.screenGeometry().width() > 300; }));
    EXPECT_LE(overlay.screenGeometry().width(), widest + 1) << "a long message is cut, not the window widened";
    EXPECT_GE(overlay.screenGeometry().width(), widest - 1);

    overlay.hide();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(collected.isEmpty()) << collected.join('\n').toStdString();
}

TEST(RecordingOverlayCapture, StepsAsideForACaptureAndComesBackWithWhatItPresentsNow)
{
    LevelRecorder recorder;
    RecordingOverlay overlay({[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }});
    overlay.showRecording(recorder);
    QQuickView* window = overlay.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !overlay.screenGeometry().isEmpty(); }));
    EXPECT_TRUE(window->geometry().contains(overlay.screenGeometry()));

    overlay.setSteppedAside(true);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(overlay.screenGeometry().isEmpty()) << "nothing of it is on the screen to keep out of a capture";
    // A presentation meanwhile changes what it shows, not that it is away.
    overlay.showScreenshotThumbnail(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(overlay.screenshotUrl().isEmpty());

    overlay.setSteppedAside(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(overlay.stateName(), "recording");

    // Hidden by the dictation while away: it stays hidden when the capture ends.
    overlay.setSteppedAside(true);
    overlay.hide();
    ASSERT_TRUE(wendle::test::waitUntil(
        [&] { return overlay.presenter().visibility() == OverlayPresenter::Visibility::hidden; }));
    overlay.setSteppedAside(false);
    EXPECT_FALSE(window->isVisible());
}

// Where the desktop picks regions only on request, a click on the capsule's
// control asks for one while listening; elsewhere there is no control and
// the capsule lets every click through.
TEST(RecordingOverlayCapture, TheCaptureControlAsksForARegionWhileListening)
{
    LevelRecorder recorder;
    const auto control = [](const RecordingOverlay& overlay) {
        return overlay.window()->rootObject()->findChild<QQuickItem*>(QStringLiteral("regionCaptureControl"));
    };
    {
        RecordingOverlay plain({[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }});
        plain.showRecording(recorder);
        ASSERT_NE(control(plain), nullptr);
        EXPECT_FALSE(control(plain)->isVisible());
        EXPECT_TRUE(plain.window()->flags().testFlag(Qt::WindowTransparentForInput));
    }

    int asked = 0;
    RecordingOverlay overlay({[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }});
    overlay.offerRegionCapture([&asked] { ++asked; });
    overlay.showRecording(recorder);
    QQuickView* window = overlay.window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QQuickItem* button = control(overlay);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return button->isVisible() && button->width() > 0; }));
    // Once the capsule has grown to its full width.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window->rootObject()->property("reveal").toDouble() == 1; }));
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    EXPECT_TRUE(window->mask().contains(centre)) << "the control is inside the part that takes the pointer";
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(asked, 1);
    // A click beside it asks nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 4, window->height() / 2));
    EXPECT_EQ(asked, 1);

    overlay.showTranscribing();
    EXPECT_FALSE(button->isVisible());
    overlay.requestRegionCapture();
    EXPECT_EQ(asked, 1) << "only while listening";
}

QQuickItem* part(const RecordingOverlay& overlay, const char* name)
{
    return overlay.window()->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
}

QObject* animation(const RecordingOverlay& overlay, const char* name)
{
    return overlay.window()->rootObject()->findChild<QObject*>(QLatin1String(name));
}

// The capsule appears by growing sideways out of its 10-point gap while it
// fades in, shows every other presentation at once, and fades out before
// the window goes.
TEST(RecordingOverlayMotion, GrowsOutOfItsGapFadesOutAndShowsOtherPresentationsAtOnce)
{
    LevelRecorder recorder;
    RecordingOverlay overlay({[] { return ColorTheme::sunset; }, [] { return WaveformStyle::classic; }});
    overlay.showRecording(recorder);
    QQuickView* window = overlay.window();
    ASSERT_NE(window, nullptr);
    QQuickItem* root = window->rootObject();
    QQuickItem* body = part(overlay, "capsuleBody");
    ASSERT_NE(body, nullptr);
    const double fullWidth = root->property("fullWidth").toDouble();
    ASSERT_GT(fullWidth, 100);

    // It starts as a sliver the width of the gap, clear, in the middle.
    EXPECT_DOUBLE_EQ(body->width(), 10);
    EXPECT_DOUBLE_EQ(root->property("shown").toDouble(), 0);
    EXPECT_NEAR(body->x() + body->width() / 2, root->width() / 2, 1);
    for (const char* name : {"expandWidth", "expandOpacity"}) {
        QObject* step = animation(overlay, name);
        ASSERT_NE(step, nullptr) << name;
        EXPECT_EQ(step->property("duration").toInt(), 200) << name;
        EXPECT_EQ(step->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutCubic) << name;
    }
    EXPECT_TRUE(animation(overlay, "expandAnimation")->property("running").toBool());
    double widest = 0;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        widest = std::max(widest, body->width());
        EXPECT_LE(body->width(), fullWidth + 0.01);
        return body->width() == fullWidth && root->property("shown").toDouble() == 1;
    }));
    EXPECT_NEAR(body->x() + body->width() / 2, root->width() / 2, 1) << "it grew on both sides alike";

    // Going: the capsule fades, and only then does the window go.
    overlay.hide();
    QObject* fade = animation(overlay, "fadeAnimation");
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->property("running").toBool());
    EXPECT_EQ(fade->property("duration").toInt(), 150);
    EXPECT_EQ(fade->property("easing").value<QEasingCurve>().type(), QEasingCurve::InQuad);
    EXPECT_TRUE(window->isVisible());
    double lowest = 1;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        if (window->isVisible())
            lowest = std::min(lowest, root->property("shown").toDouble());
        return !window->isVisible();
    }));
    EXPECT_LT(lowest, 1.0) << "it faded while still on the screen";

    // A message comes at once, at full size and fully there.
    overlay.showError(QStringLiteral("No speech detected. Try speaking louder."), 2.0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(animation(overlay, "expandAnimation")->property("running").toBool());
    EXPECT_DOUBLE_EQ(body->width(), root->property("fullWidth").toDouble());
    EXPECT_DOUBLE_EQ(root->property("shown").toDouble(), 1);

    // A new recording during the fade-out keeps the capsule and grows it again.
    overlay.hide();
    overlay.showRecording(recorder);
    EXPECT_FALSE(fade->property("running").toBool());
    EXPECT_DOUBLE_EQ(body->width(), 10);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return root->property("shown").toDouble() == 1; }));
    EXPECT_TRUE(window->isVisible()) << "the old fade's end did not take the new capsule away";
}

// The parts of the capsule: a glowing red dot, a small semibold label, the
// level easing to each new reading, a thumbnail that fills a rounded square
// in the theme's colour, a faint outline and, where the desktop blends
// windows, a soft shadow below.
TEST(RecordingOverlayLook, DotLabelLevelThumbnailOutlineAndShadow)
{
    LevelRecorder recorder;
    RecordingOverlay overlay({[] { return ColorTheme::aurora; }, [] { return WaveformStyle::classic; }});
    overlay.showRecording(recorder);
    ASSERT_NE(overlay.window(), nullptr);
    const QColor accent = overlay.accentColor();
    ASSERT_EQ(accent, ThemeColors::primaryColor(ColorTheme::aurora));

    QQuickItem* dot = part(overlay, "recordingDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->size(), QSizeF(7, 7));
    EXPECT_EQ(dot->property("color").value<QColor>().rgba(), QColor::fromRgbF(1.0f, 0.36f, 0.36f).rgba());

    QQuickItem* status = part(overlay, "statusText");
    ASSERT_NE(status, nullptr);
    const QFont font = status->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_NEAR(status->property("color").value<QColor>().alphaF(), 0.92, 0.01);
    EXPECT_EQ(status->property("text").toString(), QString::fromUtf8("Listening\u2026"));

    QQuickItem* meter = part(overlay, "levelMeter");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->size(), QSizeF(64, 18));
    QObject* easing = overlay.window()->rootObject()->property("levelEasing").value<QObject*>();
    ASSERT_NE(easing, nullptr);
    EXPECT_EQ(easing->property("duration").toInt(), 70);
    EXPECT_EQ(easing->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutQuad);
    // A new reading is eased into, not jumped to.
    recorder.level = 1.0f;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return overlay.level() == 1.0; }));
    EXPECT_LT(meter->property("level").toDouble(), 1.0);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return meter->property("level").toDouble() == 1.0; }));

    // Listening: the level wing's 18 points and 6 above and below.
    QQuickItem* body = part(overlay, "capsuleBody");
    EXPECT_TRUE(wendle::test::waitUntil([&] { return body->height() == 30; })) << body->height();

    QQuickItem* outline = part(overlay, "capsuleOutline");
    ASSERT_NE(outline, nullptr);
    EXPECT_DOUBLE_EQ(outline->property("border").value<QObject*>()->property("width").toDouble(), 0.5);
    const QColor outlineColour = outline->property("border").value<QObject*>()->property("color").value<QColor>();
    EXPECT_NEAR(outlineColour.alphaF(), 0.18, 0.01);
    EXPECT_EQ(outlineColour.rgb(), accent.rgb());

    QQuickItem* shadow = part(overlay, "capsuleShadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->isVisible(), overlay.composited());
    EXPECT_NEAR(shadow->property("color").value<QColor>().alphaF(), 0.35, 0.01);
    EXPECT_DOUBLE_EQ(shadow->y() - body->y(), 4);

    // A wide screenshot: its middle square, rounded, in a 22-point frame.
    QImage shot(300, 100, QImage::Format_RGB32);
    shot.fill(Qt::red);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 100; x < 200; ++x)
            shot.setPixel(x, y, qRgb(0, 200, 0));
    overlay.showScreenshotThumbnail(shot);
    QQuickItem* thumbnail = part(overlay, "thumbnail");
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(thumbnail->isVisible());
    EXPECT_EQ(thumbnail->size(), QSizeF(22, 22));
    QObject* frameBorder = part(overlay, "thumbnailFrame")->property("border").value<QObject*>();
    EXPECT_DOUBLE_EQ(frameBorder->property("width").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(part(overlay, "thumbnailFrame")->property("radius").toDouble(), 5);
    const QColor frameColour = frameBorder->property("color").value<QColor>();
    EXPECT_NEAR(frameColour.alphaF(), 0.8, 0.01);
    EXPECT_EQ(frameColour.rgb(), accent.rgb());
    const QString url = overlay.screenshotUrl();
    ASSERT_TRUE(url.startsWith("data:image/png;base64,"));
    const QImage picture = QImage::fromData(QByteArray::fromBase64(url.section(',', 1).toLatin1()), "PNG");
    ASSERT_EQ(picture.size(), QSize(44, 44)) << "22 points at twice the density";
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "rounded corners";
    int notGreen = 0;
    for (int y = 6; y < 38; ++y)
        for (int x = 0; x < 44; ++x)
            notGreen += picture.pixelColor(x, y).red() > 40;
    EXPECT_EQ(notGreen, 0) << "the middle square fills the thumbnail; nothing of the sides shows";
    EXPECT_TRUE(wendle::test::waitUntil([&] { return body->height() == 34; }))
        << "the thumbnail's 22 points and 6 above and below, not " << body->height();

    // Transcribing keeps the thumbnail; waiting on a slow paste and a message have none.
    overlay.showTranscribing();
    EXPECT_TRUE(thumbnail->isVisible());
    EXPECT_FALSE(dot->isVisible());
    overlay.showPasting();
    EXPECT_EQ(overlay.stateName(), "pasting");
    EXPECT_EQ(status->property("text").toString(), QString::fromUtf8("Pasting\u2026"));
    EXPECT_FALSE(thumbnail->isVisible());
    overlay.showError(QStringLiteral("Transcription timed out. Try again."), 2.0);
    EXPECT_FALSE(thumbnail->isVisible());
}

// What the meter shows now, once a frame was drawn.
QImage meterPicture(const RecordingOverlay& overlay)
{
    QQuickItem* meter = part(overlay, "levelMeter");
    const qreal ratio = overlay.window()->devicePixelRatio();
    const QRectF area = meter->mapRectToScene(QRectF(0, 0, meter->width(), meter->height()));
    return overlay.window()->grabWindow().copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect());
}

// Loud speech keeps the level at the top of the meter for seconds; the bars
// still move with every block the microphone delivers, and stand still when
// none arrives.
TEST(RecordingOverlayLevel, AtALevelHeldAtTheTopTheBarsMoveWithEachBlockAndOnlyThen)
{
    LevelRecorder recorder;
    recorder.level = 1.0f;
    RecordingOverlay overlay({[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }});
    overlay.showRecording(recorder);
    ASSERT_NE(overlay.window(), nullptr);
    QQuickItem* meter = part(overlay, "levelMeter");
    ASSERT_NE(meter, nullptr);
    QObject* expand = animation(overlay, "expandAnimation");
    ASSERT_NE(expand, nullptr);
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        return meter->property("level").toDouble() == 1.0 && !expand->property("running").toBool();
    }));

    QImage before = meterPicture(overlay);
    ASSERT_FALSE(before.isNull());
    for (int block = 1; block <= 4; ++block) {
        ++recorder.readings;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return overlay.levelReading() == block; }));
        QImage now;
        EXPECT_TRUE(wendle::test::waitUntil([&] { return (now = meterPicture(overlay)) != before; }))
            << "block " << block << " left the bars where they were";
        before = now;
    }
    // No block for several ticks of the meter: the same level, the same bars.
    const int reading = overlay.levelReading();
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(overlay.levelReading(), reading);
    EXPECT_EQ(meterPicture(overlay), before);
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, RecordingOverlayTest, ::testing::ValuesIn(allWaveformStyles),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

}  // namespace
