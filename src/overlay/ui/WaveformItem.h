#pragma once

#include "overlay/Waveform.h"

#include <QQuickPaintedItem>
#include <QTimer>

#include <memory>

// The overlay's level meter as a QML item: draws a Waveform of the chosen
// style. The styles that move by themselves redraw 30 times a second, and
// only while `running`.
class WaveformItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
public:
    explicit WaveformItem(QQuickItem* parent = nullptr);

    double level() const { return waveform_->level(); }
    void setLevel(double level);
    QString style() const { return rawValue(waveform_->style()); }
    void setStyle(const QString& raw);
    QString theme() const { return rawValue(theme_); }
    void setTheme(const QString& raw);
    bool running() const { return running_; }
    void setRunning(bool running);

    void paint(QPainter* painter) override;

signals:
    void levelChanged();
    void styleChanged();
    void themeChanged();
    void runningChanged();

private:
    void updateTimer();

    std::unique_ptr<Waveform> waveform_;
    ColorTheme theme_ = ColorTheme::ocean;
    bool running_ = false;
    QTimer frames_;
};

// Registers the overlay's QML types (once).
void registerOverlayQmlTypes();
