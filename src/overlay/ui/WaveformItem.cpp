/*
 * A QML item that paints a Waveform, either at its own size or laid out at layoutSize and scaled
 * to fit. Each setter ignores an unchanged value, updates state, emits its signal and asks for a
 * repaint. A 33 ms timer ticks the waveform, and it runs only while running is set and the style
 * moves continuously. Changing the style replaces the Waveform object outright.
 */
#include "overlay/ui/WaveformItem.h"

#include <QPainter>
#include <QQmlEngine>
#include <QRandomGenerator>

#include <algorithm>

namespace {

double systemRandom(double low, double high)
{
    // `generateDouble` is in [0,1), so the value lies in [low, high).
    return low + QRandomGenerator::global()->generateDouble() * (high - low);
}

}  // namespace

WaveformItem::WaveformItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), waveform_(std::make_unique<Waveform>(WaveformStyle::classic, systemRandom))
{
    setAntialiasing(true);
    // Integer division gives 33 ms, about 30 frames a second.
    frames_.setInterval(1000 / 30);
    connect(&frames_, &QTimer::timeout, this, [this] {
        waveform_->tick();
        update();
    });
}

void WaveformItem::setLevel(double level)
{
    if (level == waveform_->level())
        return;
    waveform_->setLevel(level);
    emit levelChanged();
    update();
}

void WaveformItem::setReading(int reading)
{
    if (reading == reading_)
        return;
    reading_ = reading;
    // Each new reading reshapes the meter even when the level is unchanged.
    waveform_->reshape();
    emit readingChanged();
    update();
}

void WaveformItem::setStyle(const QString& raw)
{
    // An unknown name falls back to classic, so it changes nothing while classic is already set.
    const WaveformStyle style = waveformStyleFromRaw(raw).value_or(WaveformStyle::classic);
    if (style == waveform_->style())
        return;
    // A new style starts from its own initial shape.
    waveform_ = std::make_unique<Waveform>(style, systemRandom);
    // The replacement has not been told it is shown yet.
    if (running_)
        waveform_->shown();
    // The new style may move by itself or not, so the timer is decided again.
    updateTimer();
    emit styleChanged();
    update();
}

void WaveformItem::setTheme(const QString& raw)
{
    const ColorTheme theme = colorThemeFromRaw(raw).value_or(ColorTheme::ocean);
    if (theme == theme_)
        return;
    theme_ = theme;
    emit themeChanged();
    update();
}

void WaveformItem::setRunning(bool running)
{
    if (running == running_)
        return;
    running_ = running;
    // `shown()` is called only on the change to running.
    if (running_)
        waveform_->shown();
    updateTimer();
    emit runningChanged();
}

void WaveformItem::updateTimer()
{
    if (running_ && waveform_->movesContinuously())
        frames_.start();
    else
        frames_.stop();
}

void WaveformItem::setLayoutSize(const QSizeF& size)
{
    if (size == layoutSize_)
        return;
    layoutSize_ = size;
    update();
    emit layoutSizeChanged();
}

void WaveformItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    if (layoutSize_.isEmpty()) {
        waveform_->paint(*painter, size(), theme_);
        return;
    }
    // Scaling the painter, not the item, keeps the larger drawing sharp.
    const double scale = std::min(width() / layoutSize_.width(), height() / layoutSize_.height());
    painter->translate((width() - layoutSize_.width() * scale) / 2.0, (height() - layoutSize_.height() * scale) / 2.0);
    painter->scale(scale, scale);
    // The capsule clips its meter to the frame; so does the larger drawing.
    painter->setClipRect(QRectF(QPointF(0, 0), layoutSize_));
    waveform_->paint(*painter, layoutSize_, theme_);
}

void registerOverlayQmlTypes()
{
    // A function-local static is initialized only once, so repeated calls register nothing twice.
    static const bool registered = [] {
        qmlRegisterType<WaveformItem>("Wendle.Overlay", 1, 0, "WaveformItem");
        return true;
    }();
    Q_UNUSED(registered);
}
