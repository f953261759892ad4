/*
 * Turns a style's values, level and phase into rectangles, lines, circles and point lists in frame
 * coordinates, without drawing anything. Classic and mirrored bars share barRow's layout, while
 * spectrum bars use fixed 1-point gaps. The circular, glow-orb and blob shapes centre on the frame
 * and scale with its shorter side m. smoothClosedCurve turns blobPoints' output into the path
 * Waveform fills.
 */
#include "overlay/WaveformGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace WaveformGeometry {

BarRow barRow(int count, double width, double preferredGap)
{
    BarRow row;
    // No bars or no width gives the all-zero row.
    if (count <= 0 || width <= 0)
        return row;
    const int gaps = count - 1;
    row.gap = preferredGap;
    // Example: 20 bars in a width of 100 are (100 − 19·2)/20 = 3.1 wide.
    row.barWidth = (width - row.gap * gaps) / count;
    if (row.barWidth < 2.0) {
        // Keep bars 2 points wide as long as the gaps can give way.
        row.barWidth = std::min(2.0, width / count);
        row.gap = gaps > 0 ? std::max(0.0, (width - row.barWidth * count) / gaps) : 0.0;
    }
    const double used = row.barWidth * count + row.gap * gaps;
    // Any width the row does not use is split evenly on both sides.
    row.firstX = (width - used) / 2.0;
    return row;
}

QList<QRectF> classicBars(const QList<double>& heights, QSizeF size)
{
    const BarRow row = barRow(int(heights.size()), size.width());
    QList<QRectF> bars;
    for (int i = 0; i < heights.size(); ++i) {
        // A silent bar is as tall as it is wide, so its rounded ends make a dot. Each bar is
        // centred vertically.
        const double h = std::max(row.barWidth, size.height() * heights[i]);
        const double x = row.firstX + i * (row.barWidth + row.gap);
        bars.append(QRectF(x, (size.height() - h) / 2.0, row.barWidth, h));
    }
    return bars;
}

QList<QPair<QRectF, QRectF>> mirroredBars(const QList<double>& heights, QSizeF size)
{
    const BarRow row = barRow(int(heights.size()), size.width());
    const double middle = size.height() / 2.0;
    QList<QPair<QRectF, QRectF>> bars;
    for (int i = 0; i < heights.size(); ++i) {
        // Each half is at least 1 point tall, and the halves sit 0.5 above and 0.5 below the
        // middle line.
        const double h = std::max(size.height() / 2.0 * heights[i], 1.0);
        const double x = row.firstX + i * (row.barWidth + row.gap);
        bars.append({QRectF(x, middle - 0.5 - h, row.barWidth, h), QRectF(x, middle + 0.5, row.barWidth, h)});
    }
    return bars;
}

QList<QRectF> spectrumBars(const QList<double>& values, QSizeF size)
{
    QList<QRectF> bars;
    const int n = int(values.size());
    if (n == 0)
        return bars;
    // Example: 32 bars in a width of 100 are (100 − 31)/32 ≈ 2.16 wide.
    const double b = (size.width() - (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        const double h = std::max(size.height() * values[i], 1.0);
        bars.append(QRectF(i * (b + 1), size.height() - h, b, h));
    }
    return bars;
}

double circularRingRadius(QSizeF size) { return 0.23 * std::min(size.width(), size.height()); }

QList<QLineF> circularSpikes(const QList<double>& values, QSizeF size)
{
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double m = std::min(size.width(), size.height());
    const double r = circularRingRadius(size);
    const int k = int(values.size());
    QList<QLineF> spikes;
    for (int i = 0; i < k; ++i) {
        // Starting at −π/2 puts the first spike straight up on screen, where y points down; the
        // rest follow clockwise.
        const double a = 2.0 * std::numbers::pi * i / k - std::numbers::pi / 2.0;
        const QPointF direction(std::cos(a), std::sin(a));
        // A value of 1 makes a spike reach 0.23·m + 0.27·m = 0.5·m, the edge of the shorter side.
        spikes.append(QLineF(centre + r * direction, centre + (r + 0.27 * m * values[i]) * direction));
    }
    return spikes;
}

Circle glowOrbCore(double level, QSizeF size)
{
    const double m = std::min(size.width(), size.height());
    // The core's radius grows from 0.25·m at level 0 to 0.42·m at level 1.
    return {QPointF(size.width() / 2.0, size.height() / 2.0), 0.25 * m + level * (0.42 * m - 0.25 * m)};
}

QList<Circle> glowOrbRings(double level, QSizeF size)
{
    const Circle core = glowOrbCore(level, size);
    const double g = 0.08 * std::min(size.width(), size.height());
    // The outer ring adds 2g·level and the inner one g·level; at level 0 both coincide with the
    // core.
    return {{core.centre, core.radius + level * g * 2}, {core.centre, core.radius + level * g}};
}

QList<QPointF> minimalWave(double level, double phase, QSizeF size)
{
    QList<QPointF> points;
    const double w = size.width();
    const double h = size.height();
    // int(w) truncates the width, so a frame less than 1 wide yields no points.
    for (int x = 0; x < int(w); ++x) {
        // The first sine is an envelope that is 0 at both ends and peaks mid-frame. The second
        // gives 8 full waves across the width, shifted by the phase.
        const double y = h / 2.0
                         + level * 0.4 * h * std::sin(std::numbers::pi * x / w)
                               * std::sin(phase + 16.0 * std::numbers::pi * x / w);
        points.append(QPointF(x, y));
    }
    return points;
}

QList<QPointF> blobPoints(double level, double phase, int count, QSizeF size, bool backLayer)
{
    const double m = std::min(size.width(), size.height());
    const QPointF centre = QPointF(size.width() / 2.0, size.height() / 2.0)
                           + (backLayer ? QPointF(0.02 * m, 0.02 * m) : QPointF());
    QList<QPointF> points;
    for (int j = 0; j < count; ++j) {
        const double theta = 2.0 * std::numbers::pi * j / count;
        // The 3·θ term gives three lobes per turn. The back layer moves at 0.7 of the phase,
        // offset by 2, with a smaller amplitude.
        const double wobble = backLayer ? 0.175 * m * level * std::sin(0.7 * phase + 2.0 + 3.0 * theta)
                                        : 0.25 * m * level * std::sin(phase + 3.0 * theta);
        // Above a level of 0.8 the front layer's wobble outgrows its base
        // radius; a negative radius would fold the shape through its centre.
        const double r = std::max(0.0, (backLayer ? 0.18 * m : 0.2 * m) + wobble);
        points.append(centre + r * QPointF(std::cos(theta), std::sin(theta)));
    }
    return points;
}

QPainterPath smoothClosedCurve(const QList<QPointF>& points)
{
    QPainterPath path;
    const int n = int(points.size());
    if (n <= 2)
        return path;
    // The curve starts at the midpoint of the last and first points and passes through each
    // midpoint, with the points themselves as control points, which makes the closed shape smooth.
    // Two or fewer points give an empty path.
    path.moveTo((points[0] + points[n - 1]) / 2.0);
    for (int i = 1; i <= n; ++i)
        path.quadTo(points[i - 1], (points[i - 1] + points[i % n]) / 2.0);
    path.closeSubpath();
    return path;
}

}  // namespace WaveformGeometry
