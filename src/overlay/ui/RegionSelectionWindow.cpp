/*
 * Shows a full-screen frozen picture of the primary screen on which a press, drag and release
 * picks a rectangle. A drag larger than the threshold is reported through onRegion in global
 * coordinates. Any other click is replayed to whatever lies beneath. Both paths hide the window
 * first, act on a timer, then reopen it. `dismissed_` is the one flag that cancels those pending
 * reopens, so `dismiss()` stops the cycle. The selector owns one window and forwards its onRegion.
 */
#include "overlay/ui/RegionSelectionWindow.h"

#include "platform/x11/GlobalShortcuts.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

// A move under 5 points on both axes stays a click, and a capture also needs width and height
// above 5. For example, pressing at (10,10) and moving to (14,30) gives dx 4 and dy 20, so a drag
// starts with a 4x20 rectangle, but the release replays it as a click.
constexpr int kDragThreshold = 5;

// The left button, and any button not listed, maps to X button 1.
int x11Button(Qt::MouseButton button)
{
    switch (button) {
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 1;
    }
}

// Each held Qt modifier sets its own x11 bit; modifiers not listed are dropped.
unsigned x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= x11::shift;
    if (modifiers & Qt::ControlModifier)
        bits |= x11::control;
    if (modifiers & Qt::AltModifier)
        bits |= x11::alt;
    if (modifiers & Qt::MetaModifier)
        bits |= x11::super;
    return bits;
}

}  // namespace

RegionSelectionWindow::RegionSelectionWindow(ReplayClick replay) : replay_(std::move(replay))
{
    setTitle(QStringLiteral("Wendle Screenshot"));
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
             | Qt::X11BypassWindowManagerHint);
}

void RegionSelectionWindow::dismiss()
{
    dismissed_ = true;
    close();
}

void RegionSelectionWindow::open()
{
    dismissed_ = false;
    // `dismissed_` is already cleared, so with no screen the window simply stays hidden.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Without a compositor the window cannot be see-through: it shows the
    // screen as it is now.
    frozen_ = screen->grabWindow(0).toImage();
    setGeometry(screen->geometry());
    // A reopened window starts with no rectangle and no press.
    selection_ = QRect();
    dragging_ = false;
    pressed_ = false;
    show();
    update();
}

void RegionSelectionWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!frozen_.isNull())
        painter.drawImage(QRect(QPoint(0, 0), size()), frozen_);
    // Nothing is outlined until a move passes the threshold.
    if (selection_.width() <= 0 || selection_.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 122, 255);
    QPen pen(blue, 2);
    pen.setDashPattern({3, 2});  // 6 on, 4 off at a width of 2
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    // `topRight()` and `bottomLeft()` lie one pixel short of where `drawRect` turns its outline,
    // so the offsets put each dot on the drawn corner.
    for (const QPoint corner : {selection_.topLeft(), selection_.topRight() + QPoint(1, 0),
                                selection_.bottomLeft() + QPoint(0, 1), selection_.bottomRight() + QPoint(1, 1)})
        painter.drawEllipse(QPointF(corner), 3, 3);
}

void RegionSelectionWindow::mousePressEvent(QMouseEvent* event)
{
    origin_ = event->position().toPoint();
    selection_ = QRect();
    dragging_ = false;
    pressed_ = true;
    update();
}

void RegionSelectionWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Hover moves without a press are ignored.
    if (!pressed_)
        return;
    const QPoint p = event->position().toPoint();
    const int dx = std::abs(p.x() - origin_.x());
    const int dy = std::abs(p.y() - origin_.y());
    if (dx < kDragThreshold && dy < kDragThreshold)
        return;
    dragging_ = true;
    // Taking the smaller coordinate as the corner and the distances as the size lets the drag run
    // left or up.
    selection_ = QRect(std::min(p.x(), origin_.x()), std::min(p.y(), origin_.y()), dx, dy);
    setCursor(Qt::CrossCursor);
    update();
}

void RegionSelectionWindow::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    unsetCursor();
    const bool capture = dragging_ && selection_.width() > kDragThreshold && selection_.height() > kDragThreshold;
    dragging_ = false;
    if (capture) {
        // The selection is in window coordinates, so the window's top-left turns it into a global
        // rectangle.
        const QRect region = selection_.translated(geometry().topLeft());
        // The selection must not be in its own picture: grabbed once the
        // window is off the screen.
        hide();
        // `QPointer` lets each delayed lambda see whether the window still exists.
        QPointer<RegionSelectionWindow> self(this);
        // After 50 ms onRegion runs, and the window reopens unless onRegion or anything earlier
        // dismissed it.
        QTimer::singleShot(50, this, [self, region] {
            if (!self || self->dismissed_)
                return;
            if (self->onRegion)
                self->onRegion(region);
            if (!self->dismissed_)
                self->open();
        });
        return;
    }
    // The event is read now, while it is still valid.
    const int button = x11Button(event->button());
    const unsigned modifiers = x11Modifiers(event->modifiers());
    const QPoint global = event->globalPosition().toPoint();
    // The click goes to the window below once this one is off the screen,
    // and the selection comes back a moment later.
    hide();
    QPointer<RegionSelectionWindow> self(this);
    // The click is replayed after 30 ms and the window reopens at 130 ms, so the replay comes
    // first.
    QTimer::singleShot(30, this, [self, button, global, modifiers] {
        if (self && self->replay_)
            self->replay_(button, global, modifiers);
    });
    QTimer::singleShot(130, this, [self] {
        if (self && !self->dismissed_)
            self->open();
    });
}

RegionSelectionWindowSelector::RegionSelectionWindowSelector(RegionSelectionWindow::ReplayClick replay)
    : window_(std::make_unique<RegionSelectionWindow>(std::move(replay)))
{
    // Captures `this`; the selector owns the window, so the window cannot call back into a
    // destroyed selector.
    window_->onRegion = [this](const QRect& region) {
        if (onRegion)
            onRegion(region);
    };
}

RegionSelectionWindowSelector::~RegionSelectionWindowSelector() = default;

void RegionSelectionWindowSelector::show() { window_->open(); }

// Goes through `dismiss()` so a reopen already on a timer stays away.
void RegionSelectionWindowSelector::close() { window_->dismiss(); }
