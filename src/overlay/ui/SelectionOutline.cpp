#include "overlay/ui/SelectionOutline.h"

#include <QBitmap>
#include <QPainter>
#include <QRegion>

SelectionOutline::SelectionOutline()
{
    setTitle(QStringLiteral("Wendle Selection"));
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
             | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
}

void SelectionOutline::showAround(const QRect& selection)
{
    const QRect frame = selection.adjusted(-kReach, -kReach, kReach, kReach);
    picture_ = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
    picture_.fill(Qt::transparent);
    {
        QPainter painter(&picture_);
        const QColor blue(0, 122, 255);
        QPen pen(blue, 2);
        pen.setDashPattern({3, 2});  // 6 on, 4 off at a width of 2
        painter.setPen(pen);
        // The line runs along the two pixels just outside the selection.
        const QRectF line = QRectF(kReach - 1, kReach - 1, selection.width() + 2, selection.height() + 2);
        painter.drawRect(line);
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QPointF corner : {line.topLeft(), line.topRight(), line.bottomLeft(), line.bottomRight()})
            painter.drawEllipse(corner, 3, 3);
        // Whatever reached inside is taken out again.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRect(QPoint(kReach, kReach), selection.size()), Qt::transparent);
    }
    // Without a compositor a window cannot be see-through: its shape is the
    // outline itself.
    setMask(QRegion(QBitmap::fromImage(picture_.createAlphaMask())));
    setGeometry(frame);
    if (!isVisible())
        show();
    raise();
    update();
}

void SelectionOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture_);
}
