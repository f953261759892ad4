#pragma once

#include "dictation/DictationOverlay.h"
#include "platform/wayland/ScreenshotPortal.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The window that lets the user drag a region over the screen while a
// recording runs. It reports a drag's rectangle and hands plain clicks back
// to the application below.
class RegionSelector {
public:
    virtual ~RegionSelector() = default;
    std::function<void(const QRect& region)> onRegion;
    virtual void show() = 0;
    virtual void close() = 0;
    // The region was captured as `image`: a brief flash over it says so.
    virtual void showCaptured(const QRect& region, const QImage& image) = 0;
};

// A region the desktop let the user pick on request, as the picture's file
// the desktop wrote (Wayland's Screenshot portal is the one such desktop).
using PickedRegion = wayland::screenshot_portal::Picked;

// Region screenshots during a recording, kept as the last capture's image and
// PNG file until used or discarded. The session decides how a region is
// chosen: on X11 a selection window over the screen turns a drag into a
// region that is grabbed; on Wayland the user asks for a capture (the
// recording capsule's control) and the desktop's own view picks it. Files live in a private folder
// ($XDG_RUNTIME_DIR/wendle, 0700), are written whole or not at all, and are
// readable by the user alone.
class ScreenshotCaptureService final : public QObject, public ScreenshotCapturing {
    Q_OBJECT
public:
    struct Platform {
        std::function<std::unique_ptr<RegionSelector>()> createSelector;
        // The screen's pixels in a rectangle; a null image when the screen
        // cannot be read.
        std::function<QImage(const QRect& region)> grab;
        // Set instead of the two above where the desktop picks the region:
        // asks it once, `done` gets the outcome unless `context` is gone.
        std::function<void(QObject* context, std::function<void(const PickedRegion&)> done)> pickRegion;
    };

    ScreenshotCaptureService(Platform platform, QString folder, QObject* parent = nullptr);
    ~ScreenshotCaptureService() override;

    // <runtime dir>/wendle, or <temp>/wendle-<user id> when there is none.
    static QString defaultFolder();

    void activate() override;
    void deactivate() override;
    void cleanupPreviousCapture() override;
    void cleanupStaleTempFiles() override;
    std::optional<CapturedScreenshot> capture() const override;

    // The session captures only when asked (requestCapture), so the
    // recording overlay offers a control for it.
    bool capturesOnRequest() const { return bool(platform_.pickRegion); }
    // Asks the desktop for a region while a recording runs; ignored while
    // inactive or while an earlier request is still open.
    void requestCapture();

    bool isActive() const { return active_; }
    const QString& folder() const { return folder_; }

private:
    void captureRegion(const QRect& region);
    void takePicked(const PickedRegion& picked);
    bool store(const QImage& image);
    bool ensureFolder() const;

    Platform platform_;
    QString folder_;
    // Shown while active, closed in between.
    std::unique_ptr<RegionSelector> selector_;
    QImage capturedImage_;
    QString capturedFilePath_;
    bool permissionReported_ = false;
    // Without any way to capture in this session, the notice is given once
    // per run, at the first recording.
    bool unavailableReported_ = false;
    bool active_ = false;
    bool pickOpen_ = false;
    // Moves on at each activation and deactivation: a region the desktop
    // hands over after its recording ended is dropped.
    quint64 generation_ = 0;
};
