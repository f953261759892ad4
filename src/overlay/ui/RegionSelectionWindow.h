#pragma once

#include "overlay/ScreenshotCaptureService.h"

#include <QImage>
#include <QPointer>
#include <QRasterWindow>

#include <functional>
#include <memory>

// The screen-wide selection window of a recording: it never takes the
// keyboard, shows the screen as it was when it opened with the dragged
// rectangle over it, reports a drag of more than 5 points each way as a
// region, and replays any other click (its button and modifiers) on the
// window below.
class RegionSelectionWindow final : public QRasterWindow {
    Q_OBJECT
public:
    // Replays a click at a global position: button 1 left, 2 middle, 3 right,
    // and the x11::Modifier bits held.
    using ReplayClick = std::function<void(int button, QPoint position, unsigned modifiers)>;

    explicit RegionSelectionWindow(ReplayClick replay);

    void open();
    // Closes for good: a pending reopen after a capture or click stays away.
    void dismiss();
    const QRect& selection() const { return selection_; }

    std::function<void(const QRect& region)> onRegion;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ReplayClick replay_;
    QImage frozen_;
    QPoint origin_;
    QRect selection_;
    bool dragging_ = false;
    bool pressed_ = false;
    bool dismissed_ = false;
};

// The service's selector over one such window.
class RegionSelectionWindowSelector final : public RegionSelector {
public:
    explicit RegionSelectionWindowSelector(RegionSelectionWindow::ReplayClick replay);
    ~RegionSelectionWindowSelector() override;
    void show() override;
    void close() override;

private:
    std::unique_ptr<RegionSelectionWindow> window_;
};
