/*
 * Tests for the waveform overlay: a Waveform is given a style, a draw function and levels, and its
 * values go to the WaveformGeometry functions, which turn them into bars, spikes, circles and
 * curves fitted to a 64 by 18 overlay. The helpers pin each draw to the top or bottom of its
 * range, so the values can be worked out by hand. Other tests check the phase that ticks and level
 * changes advance, the lift given to quiet speech, and the pixels of rendered images.
 */
#include "overlay/ThemeColors.h"
#include "overlay/Waveform.h"
#include "overlay/WaveformGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace G = WaveformGeometry;

// The overlay size used throughout: its vertical centre is 9 and its short side is 18, so radii
// and heights below are fractions of 18.
const QSizeF kOverlay(64, 18);

// Every draw at the top (or bottom) of its range.
Waveform::Random fixed(bool top)
{
    // Ignores how wide the range is and returns one of its ends, so every value is a fixed
    // fraction of its envelope.
    return [top](double low, double high) { return top ? high : low; };
}

QList<double> valuesAt(WaveformStyle style, double level, bool top = true)
{
    Waveform waveform(style, fixed(top));
    waveform.setLevel(0.5);  // a change, whatever `level` is
    waveform.setLevel(level);
    // The values come from the draws made for the last level set.
    return waveform.values();
}

TEST(WaveformGeometryTest, BarRowsFitTheOverlayAndKeepTheirGapsWhereThereIsRoom)
{
    // Twenty classic bars of 2 points with 2-point gaps need 78 points; in the
    // overlay's 64 the gaps give way and no bar is cut off.
    const QList<QRectF> bars = G::classicBars(QList<double>(20, 0.1), kOverlay);
    ASSERT_EQ(bars.size(), 20);
    EXPECT_GE(bars.first().left(), 0.0);
    EXPECT_LE(bars.last().right(), 64.0 + 1e-9);
    EXPECT_DOUBLE_EQ(bars.first().width(), 2.0);
    // Twenty bars of 2 take 40 of the 64 points, which leaves 24 for 19 gaps, so each gap is
    // 24/19, about 1.26.
    EXPECT_NEAR(bars[1].left() - bars[0].right(), 24.0 / 19.0, 1e-9);

    const QList<QRectF> wide = G::classicBars(QList<double>(20, 0.1), QSizeF(200, 40));
    // At width 200, the 19 gaps of 2 take 38 points, which leaves 162/20 = 8.1 per bar, so here
    // the bars widen rather than the gaps.
    EXPECT_NEAR(wide.first().width(), (200.0 - 38.0) / 20.0, 1e-9);
    EXPECT_NEAR(wide[1].left() - wide[0].right(), 2.0, 1e-9);
    EXPECT_NEAR(wide.first().left(), 0.0, 1e-9);

    const QList<QPair<QRectF, QRectF>> mirrored = G::mirroredBars(QList<double>(16, 0.1), kOverlay);
    EXPECT_GE(mirrored.first().first.left(), 0.0);
    EXPECT_LE(mirrored.last().first.right(), 64.0 + 1e-9);
}

TEST(WaveformGeometryTest, SilenceLeavesTheSmallestShapes)
{
    // At level 0, each bar is as tall as it is wide and sits on the vertical centre, 18/2 = 9.
    for (const QRectF& bar : G::classicBars(valuesAt(WaveformStyle::classic, 0.0), kOverlay)) {
        EXPECT_DOUBLE_EQ(bar.height(), bar.width()) << "a round dot";
        EXPECT_DOUBLE_EQ(bar.center().y(), 9.0);
    }
    for (const auto& [upper, lower] : G::mirroredBars(valuesAt(WaveformStyle::mirroredBars, 0.0), kOverlay)) {
        EXPECT_DOUBLE_EQ(upper.height(), 1.0);
        EXPECT_DOUBLE_EQ(lower.height(), 1.0);
        // The two halves of a mirrored bar keep a one-point gap between them even in silence.
        EXPECT_DOUBLE_EQ(lower.top() - upper.bottom(), 1.0);
    }
    for (const QRectF& bar : G::spectrumBars(valuesAt(WaveformStyle::spectrumBars, 0.0), kOverlay)) {
        EXPECT_DOUBLE_EQ(bar.height(), 1.0);
        // Spectrum bars stand on the bottom edge, so silence leaves a one-point sliver at y = 18.
        EXPECT_DOUBLE_EQ(bar.bottom(), 18.0);
    }
    for (const QLineF& spike : G::circularSpikes(valuesAt(WaveformStyle::circular, 0.0), kOverlay))
        EXPECT_NEAR(spike.length(), 0.0, 1e-9);
}

TEST(WaveformGeometryTest, LevelDrivenShapesFollowTheirEnvelopes)
{
    struct Case {
        WaveformStyle style;
        int index;
        bool top;
        double expected;
    };
    const Case cases[] = {
        {WaveformStyle::classic, 10, true, 1.0},       // centre bar, envelope 1
        {WaveformStyle::classic, 0, true, 0.4},        // outermost, 1 − 0.6
        {WaveformStyle::classic, 19, true, 0.46},      // 1 − 0.6 × 9/10
        {WaveformStyle::classic, 10, false, 0.5},      // lowest draw
        {WaveformStyle::mirroredBars, 0, true, 0.5},   // 1 − 0.5
        {WaveformStyle::mirroredBars, 8, false, 0.4},
        {WaveformStyle::spectrumBars, 0, true, 1.0},
        {WaveformStyle::spectrumBars, 31, true, 1.0 - 0.6 * 31 / 32.0},
        {WaveformStyle::spectrumBars, 0, false, 0.3},
        {WaveformStyle::circular, 17, false, 0.4},
    };
    // At level 1, each value is the style's envelope at that index combined with the end of the
    // draw chosen by c.top.
    for (const Case& c : cases) {
        const QList<double> values = valuesAt(c.style, 1.0, c.top);
        // The style's raw name and the index go into the failure message.
        EXPECT_NEAR(values[c.index], c.expected, 1e-9) << rawValue(c.style).toStdString() << " " << c.index;
    }
    EXPECT_EQ(valuesAt(WaveformStyle::classic, 0.5).size(), 20);
    EXPECT_EQ(valuesAt(WaveformStyle::mirroredBars, 0.5).size(), 16);
    EXPECT_EQ(valuesAt(WaveformStyle::spectrumBars, 0.5).size(), 32);
    EXPECT_EQ(valuesAt(WaveformStyle::circular, 0.5).size(), 36);

    // The first spike points straight up; the ring is 0.23 of the short side.
    const QList<QLineF> spikes = G::circularSpikes(QList<double>(36, 1.0), kOverlay);
    // The spikes circle the overlay's centre, x = 64/2 = 32.
    EXPECT_NEAR(spikes[0].p1().x(), 32.0, 1e-9);
    // The ring radius is 0.23 × 18 = 4.14, so the first spike starts at y = 9 − 4.14 = 4.86.
    EXPECT_NEAR(spikes[0].p1().y(), 9.0 - 0.23 * 18, 1e-9);
    // At value 1 a spike's length is 0.27 × 18 = 4.86.
    EXPECT_NEAR(spikes[0].length(), 0.27 * 18, 1e-9);
    // Index 9 of 36 spikes is a quarter turn, 90°, from the top.
    EXPECT_GT(spikes[9].p2().x(), 32.0) << "clockwise: the quarter spike points right";
}

TEST(WaveformGeometryTest, GlowOrbGrowsWithTheLevel)
{
    // In silence the core radius is 0.25 × 18 = 4.5; at full level it grows to 0.42 × 18 = 7.56.
    EXPECT_NEAR(G::glowOrbCore(0.0, kOverlay).radius, 0.25 * 18, 1e-9);
    EXPECT_NEAR(G::glowOrbRings(0.0, kOverlay)[0].radius, 0.25 * 18, 1e-9) << "rings coincide with the core";
    EXPECT_NEAR(G::glowOrbCore(1.0, kOverlay).radius, 0.42 * 18, 1e-9);
    const QList<G::Circle> rings = G::glowOrbRings(1.0, kOverlay);
    EXPECT_NEAR(rings[0].radius, 0.58 * 18, 1e-9);
    EXPECT_NEAR(rings[1].radius, 0.50 * 18, 1e-9);
}

TEST(WaveformGeometryTest, MinimalWaveIsFlatInSilenceAndPinnedAtItsStart)
{
    const QList<QPointF> flat = G::minimalWave(0.0, 1.0, kOverlay);
    // One point for each of the 64 horizontal points.
    ASSERT_EQ(flat.size(), 64);
    for (const QPointF& p : flat)
        EXPECT_DOUBLE_EQ(p.y(), 9.0);
    const QList<QPointF> loud = G::minimalWave(1.0, 0.7, kOverlay);
    // The wave starts on the centre line at any level, so it is pinned at its first point.
    EXPECT_DOUBLE_EQ(loud[0].y(), 9.0);
    double highest = 0;
    for (const QPointF& p : loud)
        highest = std::max(highest, std::abs(p.y() - 9.0));
    EXPECT_GT(highest, 3.0);
    // The swing away from the centre stays within 0.4 × 18 = 7.2.
    EXPECT_LE(highest, 0.4 * 18 + 1e-9);

    Waveform wave(WaveformStyle::minimalBar, fixed(true));
    wave.setLevel(0.5);
    wave.setLevel(0.6);
    EXPECT_NEAR(wave.phase(), 0.6, 1e-9) << "0.3 per level change";
}

TEST(WaveformGeometryTest, LiquidBlobNeverFoldsThroughItsCentre)
{
    // At level 1 the front layer's wobble (0.25 m) outgrows its base radius
    // (0.2 m): at the trough the radius is clamped at zero, never negative.
    const QSizeF square(40, 40);
    const double m = 40;
    const double phase = -std::numbers::pi / 2;  // sin(phase + 3·0) = −1 for the first point
    const QList<QPointF> front = G::blobPoints(1.0, phase, 8, square, false);
    const QPointF centre(20, 20);
    for (int j = 0; j < front.size(); ++j) {
        const double theta = 2 * std::numbers::pi * j / 8;
        const QPointF offset = front[j] - centre;
        // This projects each point's offset onto its own direction theta; a negative result would
        // mean the point had crossed to the far side of the centre.
        EXPECT_GE(offset.x() * std::cos(theta) + offset.y() * std::sin(theta), -1e-9) << j;
    }
    // At the trough the first point falls exactly on the centre instead of passing through it.
    EXPECT_NEAR(QLineF(centre, front[0]).length(), 0.0, 1e-9);

    const QList<QPointF> still = G::blobPoints(0.0, 3.0, 8, square, true);
    for (const QPointF& p : still)
        EXPECT_NEAR(QLineF(QPointF(20 + 0.02 * m, 20 + 0.02 * m), p).length(), 0.18 * m, 1e-9);
    // Two points are too few for a closed curve, and the result is empty.
    EXPECT_TRUE(G::smoothClosedCurve(G::blobPoints(1.0, 0.0, 2, square, false)).isEmpty());
    EXPECT_FALSE(G::smoothClosedCurve(still).isEmpty());
}

TEST(WaveformTest, ParticlesAreSeededWhenShownAndMoveWithTheClock)
{
    QList<std::pair<double, double>> ranges;
    // Records every range that is asked for and returns its low end, so the test can check which
    // ranges the seeding uses.
    Waveform dots(WaveformStyle::particleDots, [&](double low, double high) {
        ranges.append({low, high});
        return low;
    });
    EXPECT_TRUE(dots.particles().isEmpty());
    EXPECT_TRUE(dots.movesContinuously());
    dots.shown();
    ASSERT_EQ(dots.particles().size(), 20);
    // The first three draws use the ranges (0.05, 0.95), (1.5, 4.0) and (1.5, 3.5).
    EXPECT_EQ(ranges.mid(0, 3), (QList<std::pair<double, double>>{{0.05, 0.95}, {1.5, 4.0}, {1.5, 3.5}}));
    dots.tick();
    dots.tick();
    // Two ticks add up to 0.16, which is 0.08 per tick for particles; below, the blob moves 0.04
    // per tick.
    EXPECT_NEAR(dots.phase(), 0.16, 1e-9);

    Waveform blob(WaveformStyle::liquidBlob, fixed(true));
    blob.tick();
    EXPECT_NEAR(blob.phase(), 0.04, 1e-9);
    EXPECT_FALSE(Waveform(WaveformStyle::classic, fixed(true)).movesContinuously());
}

// A new reading at the level the meter already shows (loud speech holds it
// at 1) gives the shapes drawn from the level a fresh draw; the styles that
// follow the level alone, or the clock, stay as they are.
TEST(WaveformTest, AReadingAtTheSameLevelRedrawsTheShapesThatFollowEachReading)
{
    struct Case {
        WaveformStyle style;
        bool newShape;
    };
    const Case cases[] = {
        {WaveformStyle::classic, true},       {WaveformStyle::mirroredBars, true},
        {WaveformStyle::spectrumBars, true},  {WaveformStyle::circular, true},
        {WaveformStyle::minimalBar, true},    {WaveformStyle::glowOrb, false},
        {WaveformStyle::liquidBlob, false},   {WaveformStyle::particleDots, false},
    };
    for (const Case& c : cases) {
        // Draws that take turns between the top and the bottom of the range.
        bool top = false;
        // The draws alternate between the ends of the range, so a second round of draws gives
        // different values from the first.
        Waveform waveform(c.style, [&](double low, double high) { return (top = !top) ? high : low; });
        waveform.setLevel(1.0);
        const QImage before = waveform.render(QSize(64, 18), ColorTheme::ocean);
        const QList<double> values = waveform.values();
        top = !top;  // the next round starts at the other end of the range
        waveform.reshape();
        // Reshaping keeps the level as it was.
        EXPECT_EQ(waveform.level(), 1.0) << rawValue(c.style).toStdString();
        EXPECT_EQ(waveform.render(QSize(64, 18), ColorTheme::ocean) != before, c.newShape)
            << rawValue(c.style).toStdString();
        EXPECT_EQ(waveform.values().size(), values.size()) << rawValue(c.style).toStdString();
    }
}

TEST(WaveformTest, DisplayLevelLiftsQuietSpeech)
{
    EXPECT_DOUBLE_EQ(Waveform::displayLevel(0.0), 0.0);
    // 0.01 to the power 0.25 is 0.316, and times 1.3 that is about 0.411.
    EXPECT_NEAR(Waveform::displayLevel(0.01), 1.3 * std::pow(0.01, 0.25), 1e-9);
    EXPECT_NEAR(Waveform::displayLevel(0.01), 0.41, 0.005);
    // 1.3 × 0.36 to the power 0.25 is about 1.007, which is held at 1.
    EXPECT_DOUBLE_EQ(Waveform::displayLevel(0.36), 1.0);
    EXPECT_DOUBLE_EQ(Waveform::displayLevel(1.0), 1.0);
}

// Scans the columns from fromX to toX, both included, for any pixel that is not fully transparent.
bool anyPaint(const QImage& image, int fromX, int toX)
{
    for (int x = fromX; x <= toX; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

TEST(WaveformTest, EveryStyleDrawsInsideTheOverlayFrame)
{
    for (const WaveformStyle style : allWaveformStyles) {
        Waveform waveform(style, fixed(true));
        // shown() comes before setLevel so that styles which seed on showing, such as particles,
        // have something to draw.
        waveform.shown();
        waveform.setLevel(0.6);
        const QImage image = waveform.render(QSize(64, 18), ColorTheme::ocean);
        EXPECT_TRUE(anyPaint(image, 0, 63)) << rawValue(style).toStdString();
    }
    // The outermost classic bars are drawn, not cut off at the frame.
    Waveform classic(WaveformStyle::classic, fixed(true));
    classic.setLevel(1.0);
    const QImage image = classic.render(QSize(64, 18), ColorTheme::ocean);
    // Paint in columns 0–1 and 62–63 shows that the outermost bars reach both edges.
    EXPECT_TRUE(anyPaint(image, 0, 1));
    EXPECT_TRUE(anyPaint(image, 62, 63));

    // Spectrum runs from the primary colour to the secondary one.
    Waveform spectrum(WaveformStyle::spectrumBars, fixed(true));
    spectrum.setLevel(1.0);
    const QImage bars = spectrum.render(QSize(64, 18), ColorTheme::sunset);
    // The bottom-left pixel (0, 17) lies in the first bar, so its colour should be close to the
    // theme's primary colour, within 0.05 on red and green.
    const QColor first = bars.pixelColor(0, 17);
    const QColor primary = ThemeColors::primaryColor(ColorTheme::sunset);
    EXPECT_NEAR(first.redF(), primary.redF(), 0.05);
    EXPECT_NEAR(first.greenF(), primary.greenF(), 0.05);
}

}  // namespace
