#pragma once

#include "overlay/records/VisualStyle.h"

#include <QImage>
#include <QList>
#include <QSize>

#include <functional>

class QPainter;

// The live level meter in one of the eight styles: its own animation state
// and its drawing, a pure function of that state, the level and the frame.
// Randomness comes from `random`, so tests fix every draw.
class Waveform {
public:
    // A uniform draw from the closed range [low, high].
    using Random = std::function<double(double low, double high)>;

    struct Particle {
        double baseX = 0;
        double speed = 0;
        double size = 0;
    };

    Waveform(WaveformStyle style, Random random);

    WaveformStyle style() const { return style_; }
    double level() const { return level_; }
    // The level-driven styles re-draw their shape at every change.
    void setLevel(double level);
    // A new reading at the same level: the level-driven styles take a fresh
    // shape all the same, so the meter keeps moving while loud speech holds
    // the level at its top.
    void reshape();
    // The styles that move by themselves advance one frame (30 a second).
    void tick();
    // Shown anew: the particles take new places.
    void shown();
    bool movesContinuously() const;

    const QList<double>& values() const { return values_; }
    double phase() const { return phase_; }
    const QList<Particle>& particles() const { return particles_; }

    void paint(QPainter& painter, QSizeF size, ColorTheme theme) const;
    QImage render(QSize size, ColorTheme theme) const;

    // The level the overlay shows for a microphone level: the fourth root
    // lifts quiet speech, and anything from about 0.35 up fills the meter.
    static double displayLevel(double microphoneLevel);

private:
    WaveformStyle style_;
    Random random_;
    double level_ = 0;
    double phase_ = 0;
    QList<double> values_;
    QList<Particle> particles_;
};
