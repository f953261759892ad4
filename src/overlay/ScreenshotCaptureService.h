#pragma once

#include "dictation/DictationOverlay.h"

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
};

// Region screenshots during a recording: shows the selection window, grabs
// the dragged region, and keeps the last capture as an image and a PNG file
// until it is used or discarded. Files live in a private folder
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

    bool isActive() const { return selector_ != nullptr; }
    const QString& folder() const { return folder_; }

private:
    void captureRegion(const QRect& region);
    bool ensureFolder() const;

    Platform platform_;
    QString folder_;
    std::unique_ptr<RegionSelector> selector_;
    QImage capturedImage_;
    QString capturedFilePath_;
    bool permissionReported_ = false;
};
