#include "overlay/ui/RegionSelectionLayer.h"

#include "overlay/ui/ScreenPixels.h"
#include "platform/x11/RootImage.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kDragThreshold = 5;
constexpr int kLeftButton = 1;
// The window below repaints what the capsule covered before it is grabbed.
constexpr std::chrono::milliseconds kRepaintAfterStepAside{150};
// The replayed click lands while the layer is away, then it comes back.
constexpr std::chrono::milliseconds kReplayDelay{30};
constexpr std::chrono::milliseconds kReopenAfterClick{130};

}  // namespace

RegionSelectionLayer::RegionSelectionLayer(ReplayClick replay, OwnWindow ownWindow)
    : replay_(std::move(replay)), ownWindow_(std::move(ownWindow)), layer_(QStringLiteral("Wendle Screenshot"))
{
    connect(&layer_, &x11::InputOnlyLayer::pressed, this,
            [this](int button, QPoint position, unsigned) { press(button, position); });
    connect(&layer_, &x11::InputOnlyLayer::moved, this, &RegionSelectionLayer::move);
    connect(&layer_, &x11::InputOnlyLayer::released, this, &RegionSelectionLayer::release);
}

RegionSelectionLayer::~RegionSelectionLayer() { dismiss(); }

void RegionSelectionLayer::dismiss()
{
    dismissed_ = true;
    ++session_;
    layer_.unmap();
    outline_.hide();
    // A capture still waiting for the screen to repaint is dropped with the
    // layer, and its timer with it: the capsule comes back here, or it would
    // stay away for good.
    stepBack();
}

void RegionSelectionLayer::stepBack()
{
    if (!steppedAside_)
        return;
    steppedAside_ = false;
    ownWindow_.stepAside(false);
}

void RegionSelectionLayer::open()
{
    dismissed_ = false;
    screen_ = QGuiApplication::primaryScreen();
    if (!screen_)
        return;
    selection_ = QRect();
    dragging_ = false;
    button_ = 0;
    outline_.hide();
    layer_.map(screen_pixels::nativeGeometry(*screen_));
    // The layer goes on top when mapped; the capsule belongs above it.
    if (ownWindow_.raise)
        ownWindow_.raise();
}

void RegionSelectionLayer::press(int button, QPoint position)
{
    if (button_ != 0)
        return;  // a second button during a press changes nothing
    button_ = button;
    origin_ = position;
    selection_ = QRect();
    dragging_ = false;
    outline_.hide();
}

void RegionSelectionLayer::move(QPoint position)
{
    if (button_ != kLeftButton)
        return;
    const int dx = std::abs(position.x() - origin_.x());
    const int dy = std::abs(position.y() - origin_.y());
    if (dx < kDragThreshold && dy < kDragThreshold)
        return;
    dragging_ = true;
    selection_ = QRect(std::min(position.x(), origin_.x()), std::min(position.y(), origin_.y()), dx, dy);
    if (screen_)
        outline_.showAround(screen_pixels::fromNative(selection_, *screen_));
}

void RegionSelectionLayer::release(int button, QPoint position, unsigned modifiers)
{
    if (button != button_)
        return;
    button_ = 0;
    const bool capture = dragging_ && selection_.width() > kDragThreshold && selection_.height() > kDragThreshold;
    dragging_ = false;
    if (capture) {
        this->capture(selection_);
        return;
    }
    // The click goes to the window below once the layer is off the screen.
    layer_.unmap();
    QPointer<RegionSelectionLayer> self(this);
    QTimer::singleShot(kReplayDelay, this, [self, button, position, modifiers] {
        if (self && self->replay_)
            self->replay_(button, position, modifiers);
    });
    reopenLater(kReopenAfterClick);
}

void RegionSelectionLayer::capture(const QRect& region)
{
    layer_.unmap();
    outline_.hide();
    // The outline lies outside the region; the capsule may lie inside it and
    // must not be in the picture.
    const QRect own = ownWindow_.geometry && screen_ ? screen_pixels::toNative(ownWindow_.geometry(), *screen_) : QRect();
    const bool stepAside = own.intersects(region) && ownWindow_.stepAside;
    if (stepAside) {
        steppedAside_ = true;
        ownWindow_.stepAside(true);
    }
    QPointer<RegionSelectionLayer> self(this);
    const quint64 session = session_;
    QTimer::singleShot(stepAside ? kRepaintAfterStepAside : std::chrono::milliseconds(0), this, [self, session, region] {
        if (!self || self->session_ != session)
            return;
        if (self->onRegion)
            self->onRegion(region);
        self->stepBack();
        self->open();
    });
}

void RegionSelectionLayer::showCaptured(const QRect& region, const QImage& image)
{
    if (screen_ && !dismissed_)
        flash_.flash(screen_pixels::fromNative(region, *screen_), image);
}

QImage RegionSelectionLayer::grab(const QRect& region)
{
    QImage image = x11::grabRootArea(region);
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !image.isNull())
        image.setDevicePixelRatio(screen->devicePixelRatio());
    return image;
}

void RegionSelectionLayer::reopenLater(std::chrono::milliseconds delay)
{
    QPointer<RegionSelectionLayer> self(this);
    const quint64 session = session_;
    QTimer::singleShot(delay, this, [self, session] {
        if (self && self->session_ == session)
            self->open();
    });
}

RegionSelectionLayerSelector::RegionSelectionLayerSelector(RegionSelectionLayer::ReplayClick replay,
                                                           RegionSelectionLayer::OwnWindow ownWindow)
    : layer_(std::make_unique<RegionSelectionLayer>(std::move(replay), std::move(ownWindow)))
{
    layer_->onRegion = [this](const QRect& region) {
        if (onRegion)
            onRegion(region);
    };
}

RegionSelectionLayerSelector::~RegionSelectionLayerSelector() = default;

void RegionSelectionLayerSelector::show() { layer_->open(); }

void RegionSelectionLayerSelector::close() { layer_->dismiss(); }

void RegionSelectionLayerSelector::showCaptured(const QRect& region, const QImage& image)
{
    layer_->showCaptured(region, image);
}
