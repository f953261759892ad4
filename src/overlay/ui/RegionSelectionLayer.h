#pragma once

#include "overlay/ScreenshotCaptureService.h"
#include "overlay/ui/CaptureFlash.h"
#include "overlay/ui/SelectionOutline.h"
#include "platform/x11/InputOnlyLayer.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>

#include <chrono>
#include <functional>
#include <memory>

// Region selection during a recording. An input-only layer over the screen
// takes the pointer and draws nothing, so the desktop stays live and visible
// under it; only while a drag is under way does the dashed outline show.
// A drag of more than 5 points each way becomes a region; any other click
// (its button and modifiers) is replayed on the window below. It covers the
// primary screen; positions and regions are the X server's root pixels,
// whatever Qt's scale factor.
class RegionSelectionLayer final : public QObject {
    Q_OBJECT
public:
    // Replays a click at a global position: X button 1 left, 2 middle,
    // 3 right, 4/5 the wheel, and the x11::Modifier bits held.
    using ReplayClick = std::function<void(int button, QPoint position, unsigned modifiers)>;

    // Wendle's own window that must stay visible above the layer and out of
    // every capture: the recording capsule.
    struct OwnWindow {
        std::function<void()> raise;
        // Where it is on screen (Qt coordinates); empty while hidden.
        std::function<QRect()> geometry;
        // Takes it off the screen for a capture (true) and brings it back.
        std::function<void(bool aside)> stepAside;
    };

    RegionSelectionLayer(ReplayClick replay, OwnWindow ownWindow);
    ~RegionSelectionLayer() override;

    void open();
    // Closes for good: a pending reopen after a capture or click stays away.
    void dismiss();
    bool isOpen() const { return layer_.isMapped(); }
    // Flashes a region that was captured.
    void showCaptured(const QRect& region, const QImage& image);

    // The screen's pixels in a region the layer reported, with the screen's
    // pixel ratio, so the picture has the region's size in Qt's points.
    static QImage grab(const QRect& region);

    std::function<void(const QRect& region)> onRegion;

private:
    void press(int button, QPoint position);
    void move(QPoint position);
    void release(int button, QPoint position, unsigned modifiers);
    void capture(const QRect& region);
    void reopenLater(std::chrono::milliseconds delay);
    // Brings the own window back when a capture took it off the screen.
    void stepBack();

    ReplayClick replay_;
    OwnWindow ownWindow_;
    x11::InputOnlyLayer layer_;
    SelectionOutline outline_;
    CaptureFlash flash_;
    QPointer<QScreen> screen_;
    QPoint origin_;
    QRect selection_;
    int button_ = 0;
    bool dragging_ = false;
    bool dismissed_ = false;
    // Moves on at each dismissal: a capture or reopen still pending from a
    // session that was closed stays away from the next one.
    quint64 session_ = 0;
    bool steppedAside_ = false;
};

// The service's selector over one such layer.
class RegionSelectionLayerSelector final : public RegionSelector {
public:
    RegionSelectionLayerSelector(RegionSelectionLayer::ReplayClick replay, RegionSelectionLayer::OwnWindow ownWindow);
    ~RegionSelectionLayerSelector() override;
    void show() override;
    void close() override;
    void showCaptured(const QRect& region, const QImage& image) override;

private:
    std::unique_ptr<RegionSelectionLayer> layer_;
};
