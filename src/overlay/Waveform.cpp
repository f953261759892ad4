/*
 * Keeps a meter's per-style state (bar values, a phase, particles) and draws it through
 * WaveformGeometry. The four bar and spike styles get an envelope that fixes how many values they
 * hold, and setLevel and reshape refill those values from the level, the envelope's shape and a
 * random factor. minimalBar advances its phase at each reshape, while liquidBlob and particleDots
 * advance theirs at each tick. particleDots draws nothing until shown() has placed its particles.
 * paint only reads this state, and render wraps it in a fresh transparent image.
 */
#include "overlay/Waveform.h"

#include "overlay/ThemeColors.h"
#include "overlay/WaveformGeometry.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The number of particles each shown() call creates.
constexpr int kParticleCount = 20;
constexpr int kBlobPoints = 8;

// The alpha is clamped, so an opacity computed past 1 or below 0 still gives a valid colour.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// Interpolates each channel linearly: t = 0 gives a and t = 1 gives b. The result is opaque,
// because alpha is not carried over.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + t * (b.redF() - a.redF())), float(a.greenF() + t * (b.greenF() - a.greenF())),
                            float(a.blueF() + t * (b.blueF() - a.blueF())));
}

// count is how many values the style holds, initial is their value before any level arrives, low
// is the bottom of the random factor's range, and shape weights each value by its position i of n.
struct Envelope {
    int count;
    double initial;
    double low;
    std::function<double(int i, int n)> shape;
};

std::optional<Envelope> envelopeOf(WaveformStyle style)
{
    switch (style) {
    case WaveformStyle::classic:
        // Peaks at the middle and falls to 0.4 at the ends: i = 10 of 20 gives 1.0, and i = 0
        // gives 1 − 0.6·10/10 = 0.4.
        return Envelope{20, 0.1, 0.5, [](int i, int n) { return 1.0 - 0.6 * std::abs(i - n / 2.0) / (n / 2.0); }};
    case WaveformStyle::mirroredBars:
        return Envelope{16, 0.1, 0.4, [](int i, int n) { return 1.0 - 0.5 * std::abs(i - n / 2.0) / (n / 2.0); }};
    case WaveformStyle::spectrumBars:
        // Falls from 1.0 at the first bar to 1 − 0.6·31/32 ≈ 0.42 at the last.
        return Envelope{32, 0.05, 0.3, [](int i, int n) { return 1.0 - 0.6 * i / double(n); }};
    case WaveformStyle::circular:
        return Envelope{36, 0.1, 0.4, [](int, int) { return 1.0; }};
    // The styles without an envelope keep values_ empty and take their shape from level_ and
    // phase_ alone.
    default:
        return std::nullopt;
    }
}

}  // namespace

Waveform::Waveform(WaveformStyle style, Random random) : style_(style), random_(std::move(random))
{
    if (const auto envelope = envelopeOf(style_))
        values_ = QList<double>(envelope->count, envelope->initial);
}

double Waveform::displayLevel(double microphoneLevel)
{
    // A negative level counts as 0. A quiet reading of 0.01 shows as 1.3·0.316 ≈ 0.41.
    return std::min(1.0, 1.3 * std::pow(std::max(0.0, microphoneLevel), 0.25));
}

bool Waveform::movesContinuously() const
{
    return style_ == WaveformStyle::liquidBlob || style_ == WaveformStyle::particleDots;
}

void Waveform::setLevel(double level)
{
    // An unchanged level does nothing here; a caller wanting a new shape at the same level calls
    // reshape() directly.
    if (level == level_)
        return;
    level_ = level;
    reshape();
}

void Waveform::reshape()
{
    if (const auto envelope = envelopeOf(style_)) {
        const int n = int(values_.size());
        for (int i = 0; i < n; ++i)
            values_[i] = level_ * envelope->shape(i, n) * random_(envelope->low, 1.0);
    } else if (style_ == WaveformStyle::minimalBar) {
        // minimalBar's phase moves with each reading rather than each frame, so its wave stands
        // still while no readings arrive.
        phase_ += 0.3;
    }
}

void Waveform::tick()
{
    // The step per frame: particleDots moves twice as fast as liquidBlob.
    if (style_ == WaveformStyle::liquidBlob)
        phase_ += 0.04;
    else if (style_ == WaveformStyle::particleDots)
        phase_ += 0.08;
}

void Waveform::shown()
{
    if (style_ != WaveformStyle::particleDots)
        return;
    // Clearing first means a repeated shown() replaces the 20 particles instead of adding to them.
    particles_.clear();
    for (int i = 0; i < kParticleCount; ++i) {
        Particle p;
        p.baseX = random_(0.05, 0.95);
        p.speed = random_(1.5, 4.0);
        p.size = random_(1.5, 3.5);
        particles_.append(p);
    }
}

QImage Waveform::render(QSize size, ColorTheme theme) const
{
    // The transparent fill leaves every pixel the style does not paint see-through.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QSizeF(size), theme);
    return image;
}

void Waveform::paint(QPainter& painter, QSizeF size, ColorTheme theme) const
{
    namespace G = WaveformGeometry;
    const QColor primary = ThemeColors::primaryColor(theme);
    const QColor secondary = ThemeColors::secondaryColor(theme);
    const double m = std::min(size.width(), size.height());
    // save/restore around the clip, pen and brush keeps them from leaking into the caller's
    // painter; the clip keeps spikes, rings and blobs inside the frame.
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    painter.setPen(Qt::NoPen);
    switch (style_) {
    case WaveformStyle::classic: {
        for (const QRectF& bar : G::classicBars(values_, size)) {
            // The gradient runs up each bar, from opaque primary at its base to secondary at 0.6
            // opacity at its top.
            QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
            gradient.setColorAt(0, primary);
            gradient.setColorAt(1, withOpacity(secondary, 0.6));
            painter.setBrush(gradient);
            // A corner radius of half the width gives round-ended bars.
            painter.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
        }
        break;
    }
    case WaveformStyle::mirroredBars:
        for (const auto& [upper, lower] : G::mirroredBars(values_, size)) {
            painter.setBrush(withOpacity(primary, 0.9));
            painter.drawRoundedRect(upper, upper.width() / 2, upper.width() / 2);
            painter.setBrush(withOpacity(secondary, 0.7));
            painter.drawRoundedRect(lower, lower.width() / 2, lower.width() / 2);
        }
        break;
    case WaveformStyle::spectrumBars: {
        const QList<QRectF> bars = G::spectrumBars(values_, size);
        for (int i = 0; i < bars.size(); ++i) {
            // Spreads the colour from primary at the first bar to secondary at the last. A single
            // bar takes primary, which also avoids dividing by zero.
            const double t = bars.size() > 1 ? double(i) / double(bars.size() - 1) : 0.0;
            // Louder bars are more opaque: 0.6 at value 0, up to 1.0 at value 1.
            painter.setBrush(withOpacity(mix(primary, secondary, t), 0.6 + 0.4 * values_[i]));
            painter.drawRoundedRect(bars[i], bars[i].width() / 2, bars[i].width() / 2);
        }
        break;
    }
    case WaveformStyle::circular: {
        const QList<QLineF> spikes = G::circularSpikes(values_, size);
        for (int i = 0; i < spikes.size(); ++i) {
            // Each spike's opacity follows its value, from 0.5 to 1.0.
            painter.setPen(QPen(withOpacity(primary, 0.5 + 0.5 * values_[i]), 2.0));
            painter.drawLine(spikes[i]);
        }
        painter.setPen(QPen(secondary, 1.5));
        painter.setBrush(Qt::NoBrush);
        const double r = G::circularRingRadius(size);
        painter.drawEllipse(QPointF(size.width() / 2, size.height() / 2), r, r);
        break;
    }
    case WaveformStyle::glowOrb: {
        const double k = 0.5 + 0.5 * level_;
        const QList<G::Circle> rings = G::glowOrbRings(level_, size);
        // The outer ring, listed first, gets k·(1/3)·0.15 and the inner one k·(2/3)·0.15, that is
        // 0.05 and 0.10 at level 1. The rings are drawn before the core, so the core covers their
        // middles.
        const double opacities[] = {k * (1.0 - 2.0 / 3.0) * 0.15, k * (1.0 - 1.0 / 3.0) * 0.15};
        for (int j = 0; j < rings.size(); ++j) {
            painter.setBrush(withOpacity(primary, opacities[j]));
            painter.drawEllipse(rings[j].centre, rings[j].radius, rings[j].radius);
        }
        const G::Circle core = G::glowOrbCore(level_, size);
        QLinearGradient gradient(core.centre - QPointF(0, core.radius), core.centre + QPointF(0, core.radius));
        gradient.setColorAt(0, primary);
        gradient.setColorAt(1, withOpacity(secondary, 0.7));
        painter.setBrush(gradient);
        painter.drawEllipse(core.centre, core.radius, core.radius);
        break;
    }
    case WaveformStyle::minimalBar: {
        QPainterPath path(QPointF(0, size.height() / 2));
        for (const QPointF& point : G::minimalWave(level_, phase_, size))
            path.lineTo(point);
        painter.setPen(QPen(primary, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        break;
    }
    case WaveformStyle::liquidBlob: {
        // The back layer goes first, translucent (0.3 to 0.5 opacity) and offset, so the front
        // layer's horizontal gradient over 0.4·m sits on top of it.
        painter.setBrush(withOpacity(secondary, 0.3 + 0.2 * level_));
        painter.drawPath(G::smoothClosedCurve(G::blobPoints(level_, phase_, kBlobPoints, size, true)));
        const QPointF centre(size.width() / 2, size.height() / 2);
        QLinearGradient gradient(centre - QPointF(0.2 * m, 0), centre + QPointF(0.2 * m, 0));
        gradient.setColorAt(0, primary);
        gradient.setColorAt(1, secondary);
        painter.setBrush(gradient);
        painter.drawPath(G::smoothClosedCurve(G::blobPoints(level_, phase_, kBlobPoints, size, false)));
        break;
    }
    case WaveformStyle::particleDots: {
        const double opacity = 0.4 + 0.6 * level_;
        for (int i = 0; i < particles_.size(); ++i) {
            const Particle& p = particles_[i];
            // Each particle keeps its x. Its y swings about the middle by up to 0.4·level of the
            // height at its own speed, and the "+ i" offsets the particles so they do not move in
            // step.
            const QPointF centre(p.baseX * size.width(),
                                 size.height() / 2
                                     + level_ * size.height() * 0.4 * std::sin(p.speed * phase_ + i));
            // The diameter scales with m/60 and never drops below 2 of those units. For m = 60,
            // level 0 and size 1.5 it is 2; for level 1 and size 3.5 it is 10.5.
            const double d = m * std::max((2 * level_ + 1) * p.size, 2.0) / 60.0;
            const QColor color = i % 2 == 0 ? primary : secondary;
            painter.setBrush(withOpacity(color, opacity));
            painter.drawEllipse(centre, d / 2, d / 2);
            // A halo twice the dot's radius at 15% of its opacity surrounds each dot.
            painter.setBrush(withOpacity(color, opacity * 0.15));
            painter.drawEllipse(centre, d, d);
        }
        break;
    }
    }
    painter.restore();
}
