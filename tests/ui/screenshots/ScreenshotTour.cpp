// The screenshot tour behind scripts/screenshots: the real binary on the
// virtual display, with sample records, photographed page by page, settings
// tab by settings tab and sheet by sheet, dark and light, at the window's
// default size and at 800x600, and the recording overlay of a running
// dictation. The pictures go to
// $WENDLE_SCREENSHOTS_DIR/<appearance>/<width>x<height>/ as page-<page>.png,
// settings-<tab>.png and sheet-<sheet>.png, and to
// $WENDLE_SCREENSHOTS_DIR/<appearance>/overlay-recording.png (the whole
// screen, the overlay over the main window).
#include "BinaryApp.h"
#include "SampleRecords.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSize>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QStringList kPages = {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API", "Feedback"};
const QStringList kSettingsTabs = {"Speech", "Voice", "AI & Summaries", "Appearance", "About"};
const QList<QSize> kSizes = {{1060, 680}, {800, 600}};

QString fileName(const QString& kind, const QString& name)
{
    QString slug = name.toLower();
    slug.replace(QLatin1String(" & "), QLatin1String("-")).replace(QLatin1Char(' '), QLatin1Char('-'));
    slug.remove(QLatin1Char('\''));
    return kind + QLatin1Char('-') + slug + QStringLiteral(".png");
}

class ScreenshotTour : public ::testing::TestWithParam<const char*>, protected BinaryApp {
protected:
    void SetUp() override
    {
        folder = QDir(qEnvironmentVariable("WENDLE_SCREENSHOTS_DIR", QStringLiteral("screenshots"))).filePath(GetParam());
        QDir().mkpath(folder);
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        QDir(data).removeRecursively();
        writeSampleRecords(data, QString::fromLatin1(GetParam()), QStringLiteral(WENDLE_VERSION));
    }
    void TearDown() override { stop(); }

    static void settle() { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(2500)); }

    static QString mainWindow()
    {
        return wendle::test::visibleWindows(QStringLiteral("^Wendle$")).value(0);
    }

    // The main window alone, as the user sees it, once the page has been
    // built and its entrance animations have ended.
    void shoot(const QString& name)
    {
        settle();
        const QString window = mainWindow();
        ASSERT_FALSE(window.isEmpty());
        const QString path = QDir(sizeFolder).filePath(name);
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
        EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    }

    void resize(const QSize& size)
    {
        sizeFolder = QDir(folder).filePath(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        QDir().mkpath(sizeFolder);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), mainWindow(),
                                        QString::number(size.width()), QString::number(size.height())});
    }

    // Every page, settings tab and sheet at the window's present size.
    void photographWindow()
    {
        for (const QString& page : kPages) {
            press("push button", page);
            shoot(fileName("page", page));
        }
        // A transcription's summary, one whose analysis was skipped, and one
        // that failed.
        press("push button", "Transcribe");
        press("list item", "Two designers on why calm software wins.");
        press("page tab", "Summary");
        shoot(fileName("page", "transcription summary"));
        press("list item", "design podcast episode 13");
        shoot(fileName("page", "transcription skipped analysis"));
        press("list item", "street interview");
        shoot(fileName("page", "transcription failed"));
        // "New Transcription", the link wizard, and the model picker above
        // the pages.
        press("push button", "Add audio files or URL");
        shoot(fileName("page", "transcribe new"));
        press("push button", "Model and language");
        shoot(fileName("sheet", "model picker"));
        key("Escape");
        press("push button", "Settings");
        for (const QString& tab : kSettingsTabs) {
            press("page tab", tab);
            shoot(fileName("settings", tab));
        }
        // The sheets: the review prompt and "What's New" open from the About
        // tab, the command palette from the sidebar's search pill.
        press("link", "Rate Wendle");
        shoot(fileName("sheet", "review prompt"));
        key("Escape");
        press("link", "What's New");
        shoot(fileName("sheet", "whats new"));
        key("Escape");
        press("push button", "Search");
        shoot(fileName("sheet", "command palette"));
        key("Escape");
    }

    // The capsule of a running dictation, held down with the default
    // push-to-talk shortcut (Alt+Shift), over the main window.
    void photographOverlay()
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("keydown"),
                                        QStringLiteral("shift")});
        const bool shown = wendle::test::waitUntil(
            [] { return !wendle::test::visibleWindows(QStringLiteral("^Wendle Recording$")).isEmpty(); },
            std::chrono::seconds(30));
        if (shown) {
            settle();
            const QString path = QDir(folder).filePath(QStringLiteral("overlay-recording.png"));
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
            EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
        }
        run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("keyup"),
                                        QStringLiteral("alt")});
        EXPECT_TRUE(shown) << "no recording overlay\n" << output().toStdString();
    }

    // Scrolls the control into view when it is below the fold, then clicks it.
    void press(const QString& role, const QString& name)
    {
        const auto control = reveal(role, name);
        ASSERT_TRUE(control) << name.toStdString() << "\n" << dump().toStdString();
        click(*control);
    }

    static void key(const char* keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(keys)}); }

    QString folder;
    QString sizeFolder;
};

TEST_P(ScreenshotTour, PhotographsEveryPageTabAndSheet)
{
    ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    for (const QSize& size : kSizes) {
        resize(size);
        photographWindow();
    }
    press("push button", "Home");
    photographOverlay();
}

INSTANTIATE_TEST_SUITE_P(Appearances, ScreenshotTour, ::testing::Values("dark", "light"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
