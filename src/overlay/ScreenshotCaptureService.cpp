/*
 * Takes region screenshots during a recording and keeps the latest one as an image plus a PNG
 * file. activate and deactivate bracket each recording and move generation_ on, so results that
 * arrive late are dropped. Regions come from one of two paths. On one, the kept selector reports a
 * drag, and captureRegion grabs the screen and stores it. On the other, requestCapture asks the
 * desktop through pickRegion, and takePicked loads the desktop's file and stores it. store writes
 * a uniquely named PNG atomically into the private folder, then replaces the previous capture and
 * calls onCapture.
 */
#include "overlay/ScreenshotCaptureService.h"

#include "base/WendleLog.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

namespace {

// Every file store writes is named with these, and cleanupStaleTempFiles deletes by the same
// pattern, so the two must stay in step.
const QString kPrefix = QStringLiteral("wendle-screenshot-");
const QString kSuffix = QStringLiteral(".png");

}  // namespace

ScreenshotCaptureService::ScreenshotCaptureService(Platform platform, QString folder, QObject* parent)
    : QObject(parent), platform_(std::move(platform)), folder_(std::move(folder))
{
    // Made once, here, and kept: making one costs a connection to the display
    // server and round trips to it, which would hold up the window thread at
    // the start of a recording.
    if (!platform_.createSelector)
        return;
    selector_ = platform_.createSelector();
    QPointer<ScreenshotCaptureService> self(this);
    // The callback checks that the service still exists before capturing.
    selector_->onRegion = [self](const QRect& region) {
        if (self)
            self->captureRegion(region);
    };
}

ScreenshotCaptureService::~ScreenshotCaptureService()
{
    // The selector is open only while active, so it is closed only then.
    if (selector_ && active_)
        selector_->close();
}

QString ScreenshotCaptureService::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("wendle"));
    // The user id in the name keeps each user's fallback folder apart within the shared temporary
    // directory.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("wendle-%1").arg(getuid()));
}

bool ScreenshotCaptureService::ensureFolder() const
{
    if (!QDir().mkpath(folder_))
        return false;
    // mkpath also succeeds when the folder already exists. The owner-only mode is then applied on
    // every call, so a folder made with wider permissions is narrowed again. Failure of either
    // step returns false.
    return QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ScreenshotCaptureService::activate()
{
    // The previous recording's file and image are discarded at the start of a new one.
    cleanupPreviousCapture();
    // A panel left open would keep taking the screen's mouse: it goes first.
    if (selector_ && active_)
        selector_->close();
    permissionReported_ = false;
    // Moving the generation on orphans any pick still open from before. Clearing pickOpen_ lets a
    // new request go out even if that old callback never returns.
    ++generation_;
    pickOpen_ = false;
    // Neither capture path exists: the service stays inactive, and the notice fires at most once
    // per run.
    if (!platform_.createSelector && !platform_.pickRegion) {
        active_ = false;
        if (!unavailableReported_) {
            unavailableReported_ = true;
            WendleLog::log(QStringLiteral("ScreenshotOverlayWindow — this session offers no screen capture"));
            if (onPermissionNeeded)
                onPermissionNeeded();
        }
        return;
    }
    active_ = true;
    if (selector_)
        selector_->show();
    WendleLog::log(QStringLiteral("ScreenshotCaptureService activated"));
}

void ScreenshotCaptureService::deactivate()
{
    // The last capture is kept, so capture() still returns it after the recording ends.
    if (selector_ && active_)
        selector_->close();
    active_ = false;
    ++generation_;
    pickOpen_ = false;
    WendleLog::log(QStringLiteral("ScreenshotCaptureService deactivated"));
}

void ScreenshotCaptureService::cleanupPreviousCapture()
{
    if (!capturedFilePath_.isEmpty())
        QFile::remove(capturedFilePath_);
    capturedFilePath_.clear();
    capturedImage_ = QImage();
}

void ScreenshotCaptureService::cleanupStaleTempFiles()
{
    // Only our own folder: nothing else of the user's is ever touched.
    const QDir dir(folder_);
    if (!dir.exists())
        return;
    // Only regular files whose names carry both the prefix and the suffix are matched.
    for (const QString& name : dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files))
        QFile::remove(dir.filePath(name));
    WendleLog::log(QStringLiteral("Cleaned up stale screenshot temp files"));
}

std::optional<CapturedScreenshot> ScreenshotCaptureService::capture() const
{
    // Both the image and its file are needed for a capture to count.
    if (capturedImage_.isNull() || capturedFilePath_.isEmpty())
        return std::nullopt;
    return CapturedScreenshot{capturedImage_, capturedFilePath_};
}

void ScreenshotCaptureService::requestCapture()
{
    // At most one desktop request is open at a time, and only while a recording runs.
    if (!active_ || !platform_.pickRegion || pickOpen_)
        return;
    pickOpen_ = true;
    WendleLog::log(QStringLiteral("ScreenshotOverlayWindow — asking the desktop for a region"));
    QPointer<ScreenshotCaptureService> self(this);
    const quint64 generation = generation_;
    platform_.pickRegion(this, [self, generation](const PickedRegion& picked) {
        if (!self)
            return;
        // A stale callback leaves pickOpen_ alone; activate and deactivate already reset it.
        if (generation != self->generation_) {
            WendleLog::log(QStringLiteral("ScreenshotOverlayWindow — the region came after its recording ended, "
                                          "dropped"));
            return;
        }
        // Cleared before handling the outcome, so a cancelled or failed pick lets the user ask
        // again.
        self->pickOpen_ = false;
        self->takePicked(picked);
    });
}

void ScreenshotCaptureService::takePicked(const PickedRegion& picked)
{
    switch (picked.outcome) {
    case PickedRegion::Outcome::cancelled:
        WendleLog::log(QStringLiteral("ScreenshotOverlayWindow — region capture cancelled"));
        return;
    case PickedRegion::Outcome::failed:
        WendleLog::log(QStringLiteral("ERROR: ScreenshotOverlayWindow — the desktop's Screenshot portal failed: ")
                       + picked.error);
        return;
    case PickedRegion::Outcome::picked:
        break;
    }
    // The desktop's file stays where the desktop put it: it is the user's,
    // kept or cleared by the desktop's own rules.
    const QImage image(picked.filePath);
    // A null image means the file could not be opened or decoded.
    if (image.isNull()) {
        WendleLog::log(QStringLiteral("ERROR: ScreenshotOverlayWindow — the desktop's screenshot cannot be read: ")
                       + picked.filePath);
        return;
    }
    store(image);
}

void ScreenshotCaptureService::captureRegion(const QRect& region)
{
    // The kept selector may still report a drag that ended as its recording did.
    if (!active_)
        return;
    // With no grab function, the capture is treated the same as an unreadable screen.
    const QImage image = platform_.grab ? platform_.grab(region) : QImage();
    if (image.isNull()) {
        WendleLog::log(QStringLiteral("ScreenshotOverlayWindow — the screen cannot be read, skipping capture"));
        // Once per recording, not at every drag.
        if (!permissionReported_ && onPermissionNeeded) {
            permissionReported_ = true;
            onPermissionNeeded();
        }
        return;
    }
    // The flash is shown only once the capture has been written.
    if (store(image) && selector_)
        selector_->showCaptured(region, image);
}

bool ScreenshotCaptureService::store(const QImage& image)
{
    if (!ensureFolder()) {
        WendleLog::log(QStringLiteral("ERROR: ScreenshotCaptureService — failed to write temp file: cannot create ")
                       + folder_);
        return false;
    }
    const QString path =
        QDir(folder_).filePath(kPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + kSuffix);
    // QSaveFile writes to a temporary file and renames it on commit, so the path holds either the
    // whole PNG or nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) {
        WendleLog::log(QStringLiteral("ERROR: ScreenshotCaptureService — failed to convert image to PNG"));
        return false;
    }
    // The file is limited to owner read and write.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit()) {
        WendleLog::log(QStringLiteral("ERROR: ScreenshotCaptureService — failed to write temp file: ")
                       + file.errorString());
        return false;
    }
    // The old file is removed only after the new one is committed, so a failed store leaves the
    // previous capture intact.
    if (!capturedFilePath_.isEmpty())
        QFile::remove(capturedFilePath_);
    capturedImage_ = image;
    capturedFilePath_ = path;
    WendleLog::log(QStringLiteral("Screenshot captured: ") + path);
    if (onCapture)
        onCapture(image);
    return true;
}
