// Region screenshots on a Wayland session: the service asks the desktop's
// Screenshot portal, here a fake speaking the real interface on the test's
// private session bus (in a thread of its own, as the app's calls block
// while they wait for it), and keeps the answer as it keeps an X11 capture.
#include "../endtoend/FakeDesktopPortal.h"
#include "base/WendleLog.h"
#include "overlay/ScreenshotCaptureService.h"
#include "platform/wayland/ScreenshotPortal.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using wendle::test::waitUntil;
namespace portal = wayland::screenshot_portal;

// The fake portal, living and answering in its own thread.
class PortalThread {
public:
    PortalThread()
    {
        thread_.start();
        QMetaObject::invokeMethod(
            &anchor_, [this] { portal_ = std::make_unique<fake_portal::Portal>(); }, Qt::BlockingQueuedConnection);
    }
    ~PortalThread()
    {
        QMetaObject::invokeMethod(&anchor_, [this] { portal_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    fake_portal::Portal& operator*() { return *portal_; }
    fake_portal::Portal* operator->() { return portal_.get(); }
    // Changes the desktop's behaviour between requests, in its thread.
    void configure(const std::function<void(fake_portal::ScreenshotPortal&)>& change)
    {
        QMetaObject::invokeMethod(&anchor_, [this, change] { change(*portal_->screenshot); },
                                  Qt::BlockingQueuedConnection);
    }
    int requests()
    {
        int count = 0;
        QMetaObject::invokeMethod(
            &anchor_, [this, &count] { count = int(portal_->record.screenshotOptions.size()); },
            Qt::BlockingQueuedConnection);
        return count;
    }

private:
    struct Anchor : QObject {
        explicit Anchor(QThread& thread) { moveToThread(&thread); }
    };
    QThread thread_;
    Anchor anchor_{thread_};
    std::unique_ptr<fake_portal::Portal> portal_;
};

QImage picture(const QColor& colour, QSize size = QSize(120, 60))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString log()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ScreenshotPortalTest : public ::testing::Test {
protected:
    ScreenshotPortalTest()
    {
        WendleLog::setPath(QDir(scratch).filePath("wendle.log"));
        service.onCapture = [this](const QImage& image) { thumbnails.append(image); };
        service.onPermissionNeeded = [this] { ++notices; };
        desktop.configure([this](fake_portal::ScreenshotPortal& screenshot) {
            screenshot.folder = desktopFolder;
            screenshot.picture = picture(Qt::darkCyan);
        });
    }

    void SetUp() override { ASSERT_TRUE(desktop->registered); }

    QStringList ownFiles() const { return QDir(folder).entryList(QDir::Files); }

    QString scratch = wendle::test::scratchDir();
    QString folder = QDir(scratch).filePath("runtime/wendle");
    QString desktopFolder = QDir(scratch).filePath("Pictures");
    PortalThread desktop;
    QList<QImage> thumbnails;
    int notices = 0;
    ScreenshotCaptureService service{{{}, {}, [](QObject* context, std::function<void(const PickedRegion&)> done) {
                                          portal::pick(context, std::move(done));
                                      }},
                                     folder};
};

TEST_F(ScreenshotPortalTest, TheRegionTheDesktopPicksBecomesTheRecordingsCapture)
{
    EXPECT_TRUE(portal::offered());
    EXPECT_TRUE(service.capturesOnRequest());
    service.activate();
    service.requestCapture();
    ASSERT_TRUE(waitUntil([&] { return service.capture().has_value(); })) << log().toStdString();

    // The desktop's own view picks the region, over everything.
    ASSERT_EQ(desktop.requests(), 1);
    const QVariantMap options = desktop->record.screenshotOptions.first();
    EXPECT_TRUE(options.value("interactive").toBool());
    EXPECT_TRUE(options.value("modal").toBool());
    EXPECT_EQ(desktop->record.screenshotParents.first(), QString());

    const CapturedScreenshot shot = *service.capture();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^wendle-screenshot-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$"))
                    .match(QFileInfo(shot.filePath).fileName())
                    .hasMatch())
        << shot.filePath.toStdString();
    EXPECT_EQ(QFileInfo(shot.filePath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(QImage(shot.filePath).size(), QSize(120, 60));
    EXPECT_EQ(QImage(shot.filePath).pixelColor(5, 5), QColor(Qt::darkCyan));
    ASSERT_EQ(thumbnails.size(), 1);
    EXPECT_EQ(thumbnails.first().size(), QSize(120, 60));
    EXPECT_TRUE(log().contains("Screenshot captured: " + shot.filePath)) << log().toStdString();
    EXPECT_EQ(notices, 0);
    // The desktop's file is the desktop's to keep or clear.
    EXPECT_TRUE(QFile::exists(QDir(desktopFolder).filePath("Screenshot 1.png")));

    // A second region replaces the first, file and all.
    desktop.configure([](fake_portal::ScreenshotPortal& screenshot) { screenshot.picture = picture(Qt::darkRed); });
    service.requestCapture();
    ASSERT_TRUE(waitUntil([&] { return thumbnails.size() == 2; })) << log().toStdString();
    const CapturedScreenshot second = *service.capture();
    EXPECT_EQ(QImage(second.filePath).pixelColor(5, 5), QColor(Qt::darkRed));
    EXPECT_EQ(ownFiles(), QStringList{QFileInfo(second.filePath).fileName()});

    service.deactivate();
    EXPECT_TRUE(service.capture()) << "kept for the delivery";
    service.cleanupPreviousCapture();
    EXPECT_TRUE(ownFiles().isEmpty());
}

// A cancel in the desktop's view and a failing portal leave the earlier
// capture as it was, with nothing told to the user beyond the log.
TEST_F(ScreenshotPortalTest, ACancelOrAFailureKeepsTheEarlierCapture)
{
    struct Case {
        uint answer;
        const char* logged;
    };
    for (const Case& c : {Case{1, "ScreenshotOverlayWindow — region capture cancelled"},
                          Case{2, "ERROR: ScreenshotOverlayWindow — the desktop's Screenshot portal failed"}}) {
        SCOPED_TRACE(c.answer);
        desktop.configure([](fake_portal::ScreenshotPortal& screenshot) { screenshot.answer = 0; });
        service.activate();
        service.requestCapture();
        ASSERT_TRUE(waitUntil([&] { return service.capture().has_value(); })) << log().toStdString();
        const CapturedScreenshot kept = *service.capture();
        const qsizetype shown = thumbnails.size();

        desktop.configure([&c](fake_portal::ScreenshotPortal& screenshot) { screenshot.answer = c.answer; });
        const int before = desktop.requests();
        service.requestCapture();
        ASSERT_TRUE(waitUntil([&] { return log().contains(QString::fromUtf8(c.logged)); })) << log().toStdString();
        EXPECT_EQ(desktop.requests(), before + 1);
        ASSERT_TRUE(service.capture());
        EXPECT_EQ(service.capture()->filePath, kept.filePath);
        EXPECT_TRUE(QFile::exists(kept.filePath));
        EXPECT_EQ(thumbnails.size(), shown);
        EXPECT_EQ(notices, 0);

        // The control works again after either.
        desktop.configure([](fake_portal::ScreenshotPortal& screenshot) { screenshot.answer = 0; });
        service.requestCapture();
        EXPECT_TRUE(waitUntil([&] { return thumbnails.size() == shown + 1; })) << log().toStdString();
        service.deactivate();
        service.cleanupPreviousCapture();
    }
}

TEST_F(ScreenshotPortalTest, ARegionPickedAfterTheRecordingEndedIsDropped)
{
    desktop.configure([](fake_portal::ScreenshotPortal& screenshot) { screenshot.answerDelayMs = 800; });
    service.activate();
    service.requestCapture();
    service.requestCapture();  // still open: not asked twice
    ASSERT_TRUE(waitUntil([&] { return desktop.requests() == 1; }));
    service.deactivate();
    ASSERT_TRUE(waitUntil([&] { return log().contains("the region came after its recording ended"); }))
        << log().toStdString();
    EXPECT_EQ(desktop.requests(), 1);
    EXPECT_FALSE(service.capture());
    EXPECT_TRUE(thumbnails.isEmpty());
    EXPECT_TRUE(ownFiles().isEmpty());

    // Nor is it asked while no recording runs.
    service.requestCapture();
    EXPECT_FALSE(waitUntil([&] { return desktop.requests() > 1; }, std::chrono::milliseconds(500)));
}

// A desktop whose portal has no Screenshot interface (or an older one
// without the interactive mode) is told apart from one that has it.
TEST(ScreenshotPortalAbsent, NoPortalMeansNoCaptureAndOneNoticePerRun)
{
    EXPECT_FALSE(portal::offered());
    // What the session then gives the service: no way to capture.
    ScreenshotCaptureService service({}, QDir(wendle::test::scratchDir()).filePath("absent"));
    int notices = 0;
    service.onPermissionNeeded = [&notices] { ++notices; };
    EXPECT_FALSE(service.capturesOnRequest());
    service.activate();
    EXPECT_FALSE(service.isActive());
    service.requestCapture();
    EXPECT_FALSE(service.capture());
    service.deactivate();
    service.activate();
    EXPECT_EQ(notices, 1);
}

}  // namespace
