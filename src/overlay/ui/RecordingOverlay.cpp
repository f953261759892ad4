#include "overlay/ui/RecordingOverlay.h"

#include "base/WendleLog.h"
#include "dictation/AudioRecording.h"
#include "overlay/ThemeColors.h"
#include "overlay/Waveform.h"
#include "overlay/ui/WaveformItem.h"
#include "platform/wayland/DisplaySession.h"
#include "platform/wayland/TopLayerSurface.h"
#include "platform/x11/Compositing.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

namespace {

// At most 20 frames a second, and only while sound arrives or the level moves.
constexpr std::chrono::milliseconds kLevelInterval{50};
// The capsule floats this far below the top of the screen's work area.
constexpr int kTopMargin = 8;
// The thumbnail's square side in pixels: 22 points at twice the density.
constexpr int kThumbnailPixels = 44;
constexpr qreal kThumbnailCornerPixels = 10;

// Where the desktop blends a window's clear parts with what lies below: any
// Wayland compositor, an X display with a compositing manager, and the
// offscreen platform's pictures.
bool windowsAreBlended()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return x11::compositorRunning();
    return true;
}

// The middle square of `picture`, with rounded corners, as a PNG data URL.
QString thumbnailUrl(const QImage& picture)
{
    const int side = std::min(picture.width(), picture.height());
    QImage square = picture.copy(QRect((picture.width() - side) / 2, (picture.height() - side) / 2, side, side))
                        .scaled(kThumbnailPixels, kThumbnailPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    square.setDevicePixelRatio(1);
    QImage rounded(kThumbnailPixels, kThumbnailPixels, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rounded.rect()), kThumbnailCornerPixels, kThumbnailCornerPixels);
        painter.setClipPath(corners);
        painter.drawImage(0, 0, square);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    rounded.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

RecordingOverlay::RecordingOverlay(Look look, QObject* parent)
    : QObject(parent)
    , look_(std::move(look))
    , presenter_([this](std::chrono::milliseconds delay,
                        std::function<void()> step) { QTimer::singleShot(delay, this, std::move(step)); },
                 [this] { update(); })
{
    levelTimer_.setInterval(kLevelInterval);
    connect(&levelTimer_, &QTimer::timeout, this, &RecordingOverlay::sampleLevel);
}

RecordingOverlay::~RecordingOverlay() = default;

void RecordingOverlay::readLook()
{
    if (look_.theme)
        theme_ = look_.theme();
    if (look_.style)
        style_ = look_.style();
}

QColor RecordingOverlay::accentColor() const { return ThemeColors::primaryColor(theme_); }

void RecordingOverlay::showPreparing()
{
    readLook();
    expandNext_ = true;
    presenter_.showPreparing();
}

void RecordingOverlay::showRecording(const AudioRecording& recorder)
{
    recorder_ = &recorder;
    readLook();
    level_ = 0;
    readingsSeen_ = recorder.levelReadings();
    emit levelChanged();
    expandNext_ = true;
    presenter_.showRecording();
}

void RecordingOverlay::showTranscribing() { presenter_.showTranscribing(); }

void RecordingOverlay::showScreenshotThumbnail(const QImage& image) { presenter_.setScreenshot(image); }

void RecordingOverlay::showError(const QString& text, double dismissAfterSeconds)
{
    presenter_.showError(text, dismissAfterSeconds);
}

void RecordingOverlay::hide() { presenter_.hide(); }

void RecordingOverlay::showToast(const QString& message) { presenter_.showError(message, 3.0); }

QString RecordingOverlay::stateName() const
{
    switch (presenter_.state()) {
    case OverlayPresenter::State::preparing:
        return QStringLiteral("preparing");
    case OverlayPresenter::State::recording:
        return QStringLiteral("recording");
    case OverlayPresenter::State::transcribing:
        return QStringLiteral("transcribing");
    case OverlayPresenter::State::pasting:
        return QStringLiteral("pasting");
    case OverlayPresenter::State::error:
        return QStringLiteral("error");
    }
    return {};
}

void RecordingOverlay::renderThumbnail()
{
    const QImage& picture = presenter_.screenshot();
    if (picture.isNull()) {
        screenshotUrl_.clear();
        thumbnailKey_ = 0;
        return;
    }
    if (picture.cacheKey() == thumbnailKey_)
        return;
    thumbnailKey_ = picture.cacheKey();
    screenshotUrl_ = thumbnailUrl(picture);
}

void RecordingOverlay::update()
{
    renderThumbnail();
    composited_ = windowsAreBlended();
    emit contentChanged();

    const bool listening = presenter_.visibility() == OverlayPresenter::Visibility::shown
                           && presenter_.state() == OverlayPresenter::State::recording && recorder_;
    if (listening)
        levelTimer_.start();
    else
        levelTimer_.stop();

    switch (presenter_.visibility()) {
    case OverlayPresenter::Visibility::shown:
        ensureWindow();
        // The view starts its motion before the window shows its first frame.
        if (expandNext_)
            emit expandRequested();
        else
            emit shownAtOnce();
        expandNext_ = false;
        placeWindow();
        if (steppedAside_)
            break;
        showWindow();
        break;
    case OverlayPresenter::Visibility::fadingOut:
        expandNext_ = false;
        emit fadeOutRequested();
        break;
    case OverlayPresenter::Visibility::hidden:
        hideWindow();
        break;
    }
}

void RecordingOverlay::showWindow()
{
    if (layerSurface_) {
        layerSurface_->show();
        return;
    }
    view_->show();
    // Every presentation comes to the front, as a window mapped since (the
    // region selection) would otherwise cover it.
    view_->raise();
}

void RecordingOverlay::hideWindow()
{
    if (!view_)
        return;
    if (layerSurface_)
        layerSurface_->hide();
    else
        view_->hide();
}

void RecordingOverlay::raise()
{
    if (view_ && view_->isVisible())
        view_->raise();
}

QRectF RecordingOverlay::capsuleRect() const
{
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    return root ? root->property("capsuleRect").toRectF() : QRectF();
}

QRect RecordingOverlay::screenGeometry() const
{
    if (!view_ || !view_->isVisible())
        return {};
    return capsuleRect().translated(view_->position()).toAlignedRect();
}

void RecordingOverlay::setSteppedAside(bool aside)
{
    if (steppedAside_ == aside)
        return;
    steppedAside_ = aside;
    if (aside) {
        hideWindow();
        return;
    }
    if (view_ && presenter_.visibility() != OverlayPresenter::Visibility::hidden)
        showWindow();
}

void RecordingOverlay::ensureWindow()
{
    if (view_)
        return;
    registerOverlayQmlTypes();
    view_ = std::make_unique<QQuickView>();
    view_->setTitle(QStringLiteral("Wendle Recording"));
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    // The capture control needs the pointer; the capsule's shape (its
    // mask) is then all that takes it.
    if (!regionCaptureOffered())
        flags |= Qt::WindowTransparentForInput;
    view_->setFlags(flags);
    view_->setColor(Qt::transparent);
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->rootContext()->setContextProperty(QStringLiteral("overlay"), this);
    view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/RecordingOverlayView.qml")));
    int shadowTop = 0;
    if (QQuickItem* root = view_->rootObject()) {
        connect(root, &QQuickItem::widthChanged, this, &RecordingOverlay::placeWindow);
        connect(root, &QQuickItem::heightChanged, this, &RecordingOverlay::placeWindow);
        connect(root, SIGNAL(capsuleRectChanged()), this, SLOT(shapeWindow()));
        shadowTop = root->property("shadowTop").toInt();
    }
    // The capsule itself, not its shadow, keeps its distance from the top.
    layerSurface_ = wayland::TopLayerSurface::create(*view_, kTopMargin - shadowTop);
    if (layerSurface_)
        WendleLog::log(QStringLiteral("Overlay: on the compositor's layer shell"));
    else if (wayland::isNativeWaylandClient())
        WendleLog::log(QStringLiteral("Overlay: a window the compositor places (it has no layer shell)"));
}

void RecordingOverlay::offerRegionCapture(std::function<void()> request)
{
    Q_ASSERT(!view_);
    requestRegionCapture_ = std::move(request);
}

void RecordingOverlay::requestRegionCapture()
{
    if (requestRegionCapture_ && presenter_.state() == OverlayPresenter::State::recording)
        requestRegionCapture_();
}

void RecordingOverlay::placeWindow()
{
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!root || !screen)
        return;
    const QSize size(qCeil(root->width()), qCeil(root->height()));
    if (layerSurface_) {
        // The compositor centres it on the top edge of the output in use.
        view_->resize(size);
        layerSurface_->resize(size);
        shapeWindow();
        return;
    }
    const QRect area = screen->availableGeometry();
    const int shadowTop = root->property("shadowTop").toInt();
    view_->setGeometry(area.x() + (area.width() - size.width()) / 2, area.y() + kTopMargin - shadowTop, size.width(),
                       size.height());
    shapeWindow();
}

void RecordingOverlay::shapeWindow()
{
    if (!view_)
        return;
    // An X server with a compositor blends the clear parts (and the shadow)
    // with the desktop. Without one they would show black: the capsule as
    // it is drawn now, growing as it appears, becomes the window's shape.
    // On Wayland the shape is where the window takes the pointer.
    if (composited_ && QGuiApplication::platformName() == QLatin1String("xcb")) {
        view_->setMask(QRegion());
        return;
    }
    const QRectF capsule = capsuleRect();
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
    view_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void RecordingOverlay::sampleLevel()
{
    if (!recorder_)
        return;
    const double level = Waveform::displayLevel(double(recorder_->currentLevel()));
    if (level != level_) {
        level_ = level;
        emit levelChanged();
    }
    // Loud speech holds the level at the top of the meter; the bars still
    // move with every stretch of sound that arrives.
    const quint64 readings = recorder_->levelReadings();
    if (readings != readingsSeen_) {
        readingsSeen_ = readings;
        ++levelReading_;
        emit levelReadingChanged();
    }
}
