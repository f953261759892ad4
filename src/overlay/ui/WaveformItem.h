#pragma once

#include "overlay/Waveform.h"

#include <QQuickPaintedItem>
#include <QTimer>

#include <memory>

// The overlay's level meter as a QML item: draws a Waveform of the chosen
// style. The styles that move by themselves redraw 30 times a second, and
// only while `running`. With a `layoutSize`, the waveform is laid out in a
// frame of that size and drawn scaled up (or down) to fit the item, centred:
// the appearance settings' preview shows the capsule's meter that way, the
// same shapes larger, where laying it out in the preview's wide frame would
// draw other shapes (fat balls instead of thin bars).
class WaveformItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    // Counts the microphone's readings: each new one gives the meter a fresh
    // shape, also when the level stays where it is.
    Q_PROPERTY(int reading READ reading WRITE setReading NOTIFY readingChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QSizeF layoutSize READ layoutSize WRITE setLayoutSize NOTIFY layoutSizeChanged)
    // The recording capsule's meter, the one size both the capsule and the
    // preview lay the waveform out in.
    Q_PROPERTY(QSizeF capsuleMeterSize READ capsuleMeterSize CONSTANT)
public:
    static constexpr QSizeF capsuleMeter{64, 18};

    explicit WaveformItem(QQuickItem* parent = nullptr);

    double level() const { return waveform_->level(); }
    void setLevel(double level);
    int reading() const { return reading_; }
    void setReading(int reading);
    QString style() const { return rawValue(waveform_->style()); }
    void setStyle(const QString& raw);
    QString theme() const { return rawValue(theme_); }
    void setTheme(const QString& raw);
    bool running() const { return running_; }
    void setRunning(bool running);
    QSizeF layoutSize() const { return layoutSize_; }
    void setLayoutSize(const QSizeF& size);
    static QSizeF capsuleMeterSize() { return capsuleMeter; }

    void paint(QPainter* painter) override;

signals:
    void levelChanged();
    void readingChanged();
    void styleChanged();
    void themeChanged();
    void runningChanged();
    void layoutSizeChanged();

private:
    void updateTimer();

    std::unique_ptr<Waveform> waveform_;
    ColorTheme theme_ = ColorTheme::ocean;
    bool running_ = false;
    int reading_ = 0;
    QSizeF layoutSize_;
    QTimer frames_;
};

// Registers the overlay's QML types (once).
void registerOverlayQmlTypes();
