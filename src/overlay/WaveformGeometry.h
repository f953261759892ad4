#pragma once

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where each waveform style puts its shapes in a frame of a given size, as
// pure functions of the style's state, so the drawing can be checked without
// a screen. Fractions are of the frame's height (or of min(W, H) for the
// round styles).
namespace WaveformGeometry {

// A row of n bars centred in the frame, 2 points apart where they fit; when
// the frame is too narrow for bars of 2 points the gaps shrink first, then
// the bars, so the row never overflows the frame.
struct BarRow {
    double barWidth = 0;
    double gap = 0;
    double firstX = 0;
};
BarRow barRow(int count, double width, double preferredGap = 2.0);

// Classic: each bar centred on the middle line, at least as tall as it is wide.
QList<QRectF> classicBars(const QList<double>& heights, QSizeF size);
// Mirrored: an upper and a lower half per bar, 1 point apart.
QList<QPair<QRectF, QRectF>> mirroredBars(const QList<double>& heights, QSizeF size);
// Spectrum: bars standing on the bottom edge, 1 point apart.
QList<QRectF> spectrumBars(const QList<double>& values, QSizeF size);
// Circular: spikes outward from a ring of radius 0.23·m.
QList<QLineF> circularSpikes(const QList<double>& values, QSizeF size);
double circularRingRadius(QSizeF size);

struct Circle {
    QPointF centre;
    double radius = 0;
};
// Glow orb: the core, then the rings from the outer one in.
Circle glowOrbCore(double level, QSizeF size);
QList<Circle> glowOrbRings(double level, QSizeF size);

// Minimal wave: one point per unit of width.
QList<QPointF> minimalWave(double level, double phase, QSizeF size);

// Liquid blob: the points of the back and front layers (radii never below
// zero), and the smooth closed curve through such points.
QList<QPointF> blobPoints(double level, double phase, int count, QSizeF size, bool backLayer);
QPainterPath smoothClosedCurve(const QList<QPointF>& points);

}  // namespace WaveformGeometry
