#include "dictation/AudioRecording.h"
#include "overlay/Waveform.h"
#include "overlay/ui/RecordingOverlay.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

class LevelRecorder final : public AudioRecording {
public:
    QCoro::Task<std::optional<RecordingError>> startRecording() override { co_return std::nullopt; }
    std::vector<float> stopRecording() override { return {}; }
    bool isRecording() const override { return true; }
    float currentLevel() const override { return level; }
    float level = 0;
};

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
    EXPECT_NEAR(window->geometry().center().x(), area.center().x(), 1);
    EXPECT_EQ(window->geometry().top(), area.top() + 8);
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0))) << "the corner is outside the capsule";

    recorder.level = 0.2f;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return overlay.level() == Waveform::displayLevel(double(0.2f)); }));

    overlay.showTranscribing();
    EXPECT_EQ(overlay.stateName(), "transcribing");
    overlay.showError(QString(300, QChar('w')), 2.0);
    EXPECT_EQ(overlay.message().size(), 300);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window->width() < 500; }));
    EXPECT_LE(window->width(), 420 + 14 + 10 + 28 + 2) << "a long message is cut, not the window widened";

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
    EXPECT_EQ(overlay.screenGeometry(), window->geometry());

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

INSTANTIATE_TEST_SUITE_P(EveryStyle, RecordingOverlayTest, ::testing::ValuesIn(allWaveformStyles),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

}  // namespace
