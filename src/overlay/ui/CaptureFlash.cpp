/*
 * A window that flashes a captured region: flash places it over the area and starts fade_, which
 * takes the white layer from kStartWhite to 0 over kFadeTime. paintEvent draws the picture under
 * that white, and the window hides itself when the fade finishes.
 */
#include "overlay/ui/CaptureFlash.h"

#include <QPainter>

CaptureFlash::CaptureFlash()
{
    setTitle(QStringLiteral("Wendle Capture Flash"));
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
             | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
    fade_.setStartValue(kStartWhite);
    fade_.setEndValue(0.0);
    fade_.setDuration(int(kFadeTime.count()));
    fade_.setEasingCurve(QEasingCurve::OutQuad);
    // Each animation step repaints, so paintEvent reads the new white().
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&fade_, &QVariantAnimation::finished, this, &QWindow::hide);
}

void CaptureFlash::flash(const QRect& area, const QImage& picture)
{
    picture_ = picture;
    // Stopping first restarts a flash already under way from full white.
    fade_.stop();
    setGeometry(area);
    show();
    raise();
    fade_.start();
}

void CaptureFlash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), picture_);
    // For example, white() at 0.3 washes the picture with 30% white.
    painter.fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgbF(1, 1, 1, float(white())));
}
