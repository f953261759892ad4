/*
 * Tests ScreenshotCaptureService with a scripted region selector and a fake screen grab. The
 * fixture gives the service a factory for the selector, a grab function and a folder. The factory
 * records the selector it made, so drag() can report regions through it as a user's drag would.
 * SelectorLog counts showings, closings and flashes, and the fixture counts the service's
 * onCapture and onPermissionNeeded calls. The cases cover which capture is kept and its file, one
 * selector reused across recordings, screens that cannot be read, and the start-up sweep of old
 * files.
 */
#include "overlay/ScreenshotCaptureService.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Counts shared with the scripted selector. open rises on show and falls on close, so 1 means
// exactly one window is taking the mouse.
struct SelectorLog {
    int shown = 0;
    int closed = 0;
    int open = 0;  // shown and not yet closed
    QList<QRect> flashed;
};

class ScriptedSelector final : public RegionSelector {
public:
    explicit ScriptedSelector(SelectorLog& log) : log_(log) {}
    void show() override
    {
        ++log_.shown;
        ++log_.open;
    }
    void close() override
    {
        ++log_.closed;
        --log_.open;
    }
    // The service passes the captured region and its image; their sizes must agree, and each
    // region is recorded as one flash.
    void showCaptured(const QRect& region, const QImage& image) override
    {
        EXPECT_EQ(image.size(), region.size());
        log_.flashed.append(region);
    }

private:
    // Refers to the fixture's log, which is declared before the service and so outlives the
    // selector the service holds.
    SelectorLog& log_;
};

class ScreenshotCaptureTest : public ::testing::Test {
protected:
    ScreenshotCaptureTest()
    {
        service.onCapture = [this](const QImage& image) { thumbnails.append(image); };
        service.onPermissionNeeded = [this] { ++permissionNotices; };
    }

    // The screen: a colour per region, or nothing when it cannot be read.
    QImage grab(const QRect& region)
    {
        if (!readable)
            return {};
        QImage image(region.size(), QImage::Format_RGB32);
        // The red channel comes from the region's x, so a saved file shows which drag it came
        // from: x=30 gives (30, 80, 160).
        image.fill(QColor(region.x() % 256, 80, 160));
        return image;
    }
    // Reports a finished drag through the selector the service made, so the factory must have run
    // first.
    void drag(const QRect& region) { selector->onRegion(region); }

    QString folder = QDir(wendle::test::scratchDir()).filePath("runtime/wendle");
    SelectorLog log;
    // Set by the factory. It is a plain pointer because the service holds the unique_ptr.
    RegionSelector* selector = nullptr;
    bool readable = true;
    QList<QImage> thumbnails;
    int permissionNotices = 0;
    int selectorsMade = 0;
    // Declared last, so every member its lambdas capture already exists. The factory counts each
    // call and keeps a pointer to the new selector.
    ScreenshotCaptureService service{{[this] {
                                          ++selectorsMade;
                                          auto made = std::make_unique<ScriptedSelector>(log);
                                          selector = made.get();
                                          return made;
                                      },
                                      [this](const QRect& region) { return grab(region); },
                                      {}},
                                     folder};
};

TEST_F(ScreenshotCaptureTest, TheLastDragOfARecordingIsKeptInAPrivateFile)
{
    service.activate();
    EXPECT_EQ(log.open, 1);
    drag(QRect(10, 20, 100, 50));
    drag(QRect(30, 20, 40, 40));
    // The second drag replaced the first, so the kept image is 40 by 40.
    ASSERT_TRUE(service.capture());
    const CapturedScreenshot shot = *service.capture();
    EXPECT_EQ(shot.image.size(), QSize(40, 40));
    EXPECT_EQ(thumbnails.size(), 2);
    EXPECT_EQ(log.flashed, (QList<QRect>{QRect(10, 20, 100, 50), QRect(30, 20, 40, 40)})) << "each capture flashes";
    // Only the latest capture's file is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(shot.filePath).fileName()})
        << "the first drag's file is gone";
    EXPECT_TRUE(QFileInfo(shot.filePath).fileName().startsWith("wendle-screenshot-"));
    EXPECT_EQ(QImage(shot.filePath).pixelColor(0, 0), QColor(30, 80, 160));
    // Every group and other permission bit: none may be set on the file or on the folder, which
    // leaves access to the owner only.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(shot.filePath) & others) << "0600";
    EXPECT_TRUE(QFile::permissions(shot.filePath) & QFileDevice::ReadOwner);
    EXPECT_FALSE(QFile::permissions(folder) & others) << "0700";

    // Deactivating keeps the capture for the paste; the clean-up removes it.
    service.deactivate();
    EXPECT_EQ(log.open, 0);
    EXPECT_TRUE(service.capture());
    service.cleanupPreviousCapture();
    EXPECT_FALSE(service.capture());
    EXPECT_FALSE(QFile::exists(shot.filePath));
}

TEST_F(ScreenshotCaptureTest, ActivatingAgainClosesTheOpenSelectionAndDropsTheOldCapture)
{
    service.activate();
    drag(QRect(0, 0, 20, 20));
    const QString old = service.capture()->filePath;
    // After a second activate while the first is open, the window has been shown twice but open is
    // back to 1, so the first showing was closed. The earlier capture and its file are gone as
    // well.
    service.activate();
    EXPECT_EQ(log.shown, 2);
    EXPECT_EQ(log.open, 1) << "only one window takes the mouse";
    EXPECT_FALSE(service.capture());
    EXPECT_FALSE(QFile::exists(old));
}

// Making a selection window talks to the display server; the one made with
// the service serves every recording, shown and closed with each.
TEST_F(ScreenshotCaptureTest, OneSelectionWindowServesEveryRecording)
{
    // The selector is made once, when the service is built, and is not shown before activate.
    EXPECT_EQ(selectorsMade, 1);
    EXPECT_EQ(log.shown, 0);
    service.activate();
    service.deactivate();
    // A drag after deactivate yields no capture and no flash, so the single flash counted below
    // comes from the later drag.
    drag(QRect(0, 0, 20, 20));
    EXPECT_FALSE(service.capture()) << "a drag reported between recordings is dropped";
    service.activate();
    EXPECT_EQ(selectorsMade, 1);
    EXPECT_EQ(log.shown, 2);
    EXPECT_EQ(log.open, 1);
    drag(QRect(0, 0, 20, 20));
    EXPECT_TRUE(service.capture());
    EXPECT_EQ(log.flashed.size(), 1);
    service.deactivate();
    EXPECT_EQ(log.open, 0);
}

TEST_F(ScreenshotCaptureTest, AnUnreadableScreenIsReportedOncePerRecording)
{
    // With grab returning a null image, two drags in one recording give one notice and no capture;
    // a new activate allows one more notice.
    readable = false;
    service.activate();
    drag(QRect(0, 0, 20, 20));
    drag(QRect(0, 0, 30, 30));
    EXPECT_EQ(permissionNotices, 1);
    EXPECT_FALSE(service.capture());
    EXPECT_TRUE(log.flashed.isEmpty()) << "nothing was captured";
    service.activate();
    drag(QRect(0, 0, 20, 20));
    EXPECT_EQ(permissionNotices, 2);
}

TEST_F(ScreenshotCaptureTest, TheStartUpSweepTouchesOnlyOurOwnFiles)
{
    // The sweep removes only the prefixed .png files in the service's folder. The prefixed .jpg,
    // the other file and a matching name outside the folder all stay.
    QDir().mkpath(folder);
    const QStringList names{"wendle-screenshot-A.png", "wendle-screenshot-B.png", "notes.txt",
                            "wendle-screenshot-C.jpg"};
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString outside = QDir(wendle::test::scratchDir()).filePath("wendle-screenshot-D.png");
    QFile other(outside);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    service.cleanupStaleTempFiles();
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"notes.txt", "wendle-screenshot-C.jpg"}));
    EXPECT_TRUE(QFile::exists(outside));
}

}  // namespace
