#include "overlay/ui/RecordingOverlay.h"

#include "base/WendleLog.h"
#include "dictation/AudioRecording.h"
#include "overlay/ThemeColors.h"
#include "overlay/Waveform.h"
#include "overlay/ui/WaveformItem.h"
#include "platform/wayland/DisplaySession.h"
#include "platform/wayland/TopLayerSurface.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

namespace {

// At most 20 frames a second, and only while the level moves.
constexpr std::chrono::milliseconds kLevelInterval{50};
// The capsule floats this far below the top of the screen's work area.
constexpr int kTopMargin = 8;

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
    presenter_.showPreparing();
}

void RecordingOverlay::showRecording(const AudioRecording& recorder)
{
    recorder_ = &recorder;
    readLook();
    level_ = 0;
    emit levelChanged();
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
    case OverlayPresenter::State::error:
        return QStringLiteral("error");
    }
    return {};
}

void RecordingOverlay::update()
{
    screenshotUrl_.clear();
    if (!presenter_.screenshot().isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        presenter_.screenshot().scaledToHeight(48, Qt::SmoothTransformation).save(&buffer, "PNG");
        screenshotUrl_ = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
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
        view_->setOpacity(1.0);
        placeWindow();
        if (steppedAside_)
            break;
        showWindow();
        break;
    case OverlayPresenter::Visibility::fadingOut:
        if (view_)
            view_->setOpacity(0.0);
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

QRect RecordingOverlay::screenGeometry() const
{
    return view_ && view_->isVisible() ? view_->geometry() : QRect();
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
    if (QQuickItem* root = view_->rootObject()) {
        connect(root, &QQuickItem::widthChanged, this, &RecordingOverlay::placeWindow);
        connect(root, &QQuickItem::heightChanged, this, &RecordingOverlay::placeWindow);
    }
    layerSurface_ = wayland::TopLayerSurface::create(*view_, kTopMargin);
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
        return;
    }
    const QRect area = screen->availableGeometry();
    view_->setGeometry(area.x() + (area.width() - size.width()) / 2, area.y() + kTopMargin, size.width(),
                       size.height());
    // Without a compositor the transparent corners would show black: the
    // capsule's own shape becomes the window's shape.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.height() / 2.0, size.height() / 2.0);
    view_->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
}

void RecordingOverlay::sampleLevel()
{
    if (!recorder_)
        return;
    const double level = Waveform::displayLevel(double(recorder_->currentLevel()));
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged();
}
