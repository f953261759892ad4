#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QVariantAnimation>

#include <chrono>

// The sign that a region was captured: for a moment the region lights up
// white and fades back. The window shows the captured picture itself under
// the white, so the flash looks the same with or without a compositor (an
// X server without one cannot blend a window over the desktop). It never
// takes input or focus, and it comes after the grab, so it is never in a
// picture.
class CaptureFlash final : public QRasterWindow {
    Q_OBJECT
public:
    static constexpr double kStartWhite = 0.3;
    static constexpr std::chrono::milliseconds kFadeTime{150};

    CaptureFlash();

    // Flashes `area` (Qt coordinates), which shows `picture`.
    void flash(const QRect& area, const QImage& picture);
    // How much white lies over the picture now, from kStartWhite to 0.
    double white() const { return fade_.currentValue().toDouble(); }
    const QVariantAnimation& fade() const { return fade_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QVariantAnimation fade_;
};
