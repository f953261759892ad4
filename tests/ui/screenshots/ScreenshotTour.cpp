// The screenshot tour behind scripts/screenshots: the real binary on the
// virtual display, photographed page by page and settings tab by settings
// tab, each scrolled through from top to bottom, in each of the states a user
// meets (SampleRecords.h), dark and light, at the window's default size and at
// 800x600. The pictures go to
// $WENDLE_SCREENSHOTS_DIR/<state>/<appearance>/<width>x<height>/ as
// page-<page>-<n>.png and settings-<tab>-<n>.png (n counts the screenfuls
// from 1), with the model picker as sheet-model-picker.png. The states with
// one model and with long texts add the transcription's other faces and the
// sample meeting's summary and transcript; the one with one model the other sheets
// (sheet-<sheet>.png) and the recording overlay of a running dictation over
// the window, $WENDLE_SCREENSHOTS_DIR/one-model/<appearance>/overlay-recording.png;
// the state without a model also the first run's steps, offline, at both sizes
// (first-run-<step>-<n>.png: microphone, accessibility, model, ready).
// The downloading state's model comes from a fake hub that stalls in the
// middle of the file.
#include "BinaryApp.h"
#include "SampleRecords.h"
#include "WholePageCamera.h"

#include "FakeHttpServer.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QStandardPaths>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;

const QStringList kPages = {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API", "Feedback"};
const QStringList kSettingsTabs = {"Speech", "Voice", "AI & Summaries", "Appearance", "About"};
const QList<QSize> kSizes = {{1060, 680}, {800, 600}};

QString fileName(const QString& kind, const QString& name)
{
    QString slug = name.toLower();
    slug.replace(QLatin1String(" & "), QLatin1String("-")).replace(QLatin1Char(' '), QLatin1Char('-'));
    slug.remove(QLatin1Char('\''));
    return kind + QLatin1Char('-') + slug;
}

using TourCase = std::tuple<TourState, const char*>;

class ScreenshotTour : public ::testing::TestWithParam<TourCase>, protected BinaryApp {
protected:
    void SetUp() override
    {
        const auto [tourState, appearance] = GetParam();
        state = tourState;
        folder = QDir(qEnvironmentVariable("WENDLE_SCREENSHOTS_DIR", QStringLiteral("screenshots")))
                     .filePath(stateName(state) + QLatin1Char('/') + QLatin1String(appearance));
        QDir().mkpath(folder);
        data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        QDir(data).removeRecursively();
        writeSampleRecords(data, QString::fromLatin1(appearance), QStringLiteral(WENDLE_VERSION), state);
        if (state == TourState::longTexts) {
            const QString voices = writeLongNamedVoice(QDir(wendle::test::scratchDir()).filePath("voices"));
            if (!voices.isEmpty())
                env.insert("ESPEAK_DATA_PATH", voices);
        }
        if (state == TourState::downloading) {
            // The hub sends the first half of a model and then nothing more,
            // with the connection left open: the download stays where it got to.
            QFile model(QString::fromStdString(wendle::whisper::test::writeTestModel(
                wendle::whisper::test::TestModelRecipe{}, wendle::whisper::test::freshFolder("hub-model"))));
            ASSERT_TRUE(model.open(QIODevice::ReadOnly));
            const QByteArray head = model.read(model.size() / 2);
            hub.setFallback([head](const wendle::test::RecordedRequest&) {
                return FakeResponse::bodyCutAfter(200, head, true);
            });
            env.insert("WENDLE_MODEL_HUB_URL", hub.baseUrl().toString() + QLatin1Char('/'));
        }
    }
    void TearDown() override { stop(); }

    static void settle() { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(2500)); }

    static QString mainWindow() { return wendle::test::visibleWindows(QStringLiteral("^Wendle$")).value(0); }

    WholePageCamera camera() const { return WholePageCamera(mainWindow()); }

    // Clicks a control that brings up a page, a tab or a sheet, and waits
    // until the window shows the change: a busy app may take seconds to
    // build a page. The pointer rests on a blank part of the sidebar before
    // and after, so the control's hover look is not taken for the change.
    void open(const QString& role, const QString& name)
    {
        parkPointer();
        const QImage before = camera().still();
        press(role, name);
        parkPointer();
        camera().changedFrom(before);
    }

    // Between the sidebar's last page and its status line.
    void parkPointer() const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow(),
                                        QStringLiteral("110"), QString::number(size.height() * 2 / 3)});
    }

    // The main window alone, as the user sees it, once the page has been
    // built and its entrance animations have ended.
    void shoot(const QString& name)
    {
        settle();
        EXPECT_TRUE(camera().photograph(sizeFolder, name)) << name.toStdString();
    }

    // The page on show from its top to its end, scrolled under a point in
    // the middle of the content right of the sidebar.
    void shootWhole(const QString& name)
    {
        settle();
        const QPoint wheelAt(size.width() * 3 / 5, size.height() * 3 / 5);
        EXPECT_GE(camera().photographWhole(sizeFolder, name, wheelAt), 1) << name.toStdString();
    }

    void resize(const QSize& to)
    {
        size = to;
        sizeFolder = QDir(folder).filePath(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        QDir().mkpath(sizeFolder);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), mainWindow(),
                                        QString::number(size.width()), QString::number(size.height())});
    }

    // Starts a download from the Speech tab's models card with the first
    // "Download" button that takes a click (those on show first), unless the
    // app's own start-up download of a first model is already under way.
    void startDownload()
    {
        open("push button", "Settings");
        open("page tab", "Speech");
        settle();
        std::vector<AtspiTree::Node> buttons;
        for (const auto& button : all(QStringLiteral("push button"), {}, false))
            if (button.name.startsWith(QLatin1String("Download ")))
                buttons.push_back(button);
        std::stable_partition(buttons.begin(), buttons.end(), [](const auto& button) { return button.showing; });
        const qsizetype before = hub.requests().size();
        const auto asked = [this, before] { return hub.requests().size() > before; };
        for (std::size_t i = 0; i < std::min<std::size_t>(buttons.size(), 3); ++i)
            if (screen.clickUntil(QStringLiteral("push button"), buttons[i].name, asked))
                return;
        EXPECT_GT(before, 0) << "no download began\n" << dump().toStdString();
    }

    // Every page and settings tab whole, and the sheets, at the present size.
    void photographWindow()
    {
        for (const QString& page : kPages) {
            open("push button", page);
            shootWhole(fileName("page", page));
        }
        if (state == TourState::oneModel || state == TourState::longTexts) {
            photographTranscriptions();
            photographMeeting();
        }
        open("push button", "Model and language");
        shoot(fileName("sheet", "model picker"));
        key("Escape");
        open("push button", "Settings");
        for (const QString& tab : kSettingsTabs) {
            open("page tab", tab);
            shootWhole(fileName("settings", tab));
        }
        if (state == TourState::oneModel)
            photographSheets();
    }

    // A transcription's summary, one whose analysis was skipped, one that
    // failed, in the long-texts state one with a long file name, and "New
    // Transcription", the link wizard.
    void photographTranscriptions()
    {
        open("push button", "Transcribe");
        open("list item", "Two designers on why calm software wins.");
        open("page tab", "Summary");
        shootWhole(fileName("page", "transcription summary"));
        open("list item", "design podcast episode 13");
        shootWhole(fileName("page", "transcription skipped analysis"));
        open("list item", "street interview");
        shootWhole(fileName("page", "transcription failed"));
        if (state == TourState::longTexts) {
            open("list item", longNamedTranscription());
            shootWhole(fileName("page", "transcription long name"));
        }
        open("push button", "Add audio files or URL");
        shootWhole(fileName("page", "transcribe new"));
    }

    // The sample meeting chosen on the Meetings page: its summary and its transcript.
    void photographMeeting()
    {
        open("push button", "Meetings");
        open("list item", meetingTitle(state));
        shootWhole(fileName("page", "meeting summary"));
        open("page tab", "Transcript");
        shootWhole(fileName("page", "meeting transcript"));
    }

    // The review prompt and "What's New" open from the About tab, the command
    // palette from the sidebar's search pill.
    void photographSheets()
    {
        open("link", "Rate Wendle");
        shoot(fileName("sheet", "review prompt"));
        key("Escape");
        open("link", "What's New");
        shoot(fileName("sheet", "whats new"));
        key("Escape");
        open("push button", "Search");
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

    // The first run, offline, at both sizes: each step as the app shows it
    // on a desktop that grants both permissions, the model step once the
    // download it starts by itself has failed. Forward through the steps
    // at the first size, back through them at the second.
    void photographFirstRun()
    {
        setOnboarded(false);
        env.insert("WENDLE_MODEL_HUB_URL", "http://model-hub.invalid/");
        ASSERT_TRUE(launch("push button", "Next")) << output().toStdString();
        const QList<std::pair<QString, QString>> steps = {{"Microphone Access", "microphone"},
                                                          {"Accessibility", "accessibility"},
                                                          {"Download a Model", "model"},
                                                          {"No Speech Model Yet", "ready"}};
        const auto showing = [this](const QString& title) { return !all(QStringLiteral("label"), title).empty(); };
        const auto shootStep = [&](int step) {
            if (step == 2) {
                EXPECT_TRUE(wendle::test::waitUntil([&] { return find("push button", "Retry Download").has_value(); },
                                                    std::chrono::seconds(60)))
                    << dump().toStdString();
            }
            shootWhole(QStringLiteral("first-run-") + steps[step].second);
        };
        resize(kSizes.first());
        ASSERT_TRUE(wendle::test::waitUntil([&] { return showing(steps.first().first); }, std::chrono::seconds(30)))
            << dump().toStdString();
        for (int step = 0; step < steps.size(); ++step) {
            if (step > 0) {
                ASSERT_TRUE(clickUntil("push button", "Next", [&] { return showing(steps[step].first); }))
                    << steps[step].first.toStdString() << "\n" << dump().toStdString();
            }
            shootStep(step);
        }
        resize(kSizes.last());
        for (int step = int(steps.size()) - 1; step >= 0; --step) {
            if (step < steps.size() - 1) {
                ASSERT_TRUE(clickUntil("push button", "Back", [&] { return showing(steps[step].first); }))
                    << steps[step].first.toStdString() << "\n" << dump().toStdString();
            }
            shootStep(step);
        }
        stop();
        env.remove("WENDLE_MODEL_HUB_URL");
        setOnboarded(true);
    }

    void setOnboarded(bool done) const
    {
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        ASSERT_TRUE(store.setBool("hasCompletedOnboarding", done));
    }

    // Scrolls the control into view when it is below the fold, then clicks it.
    void press(const QString& role, const QString& name)
    {
        const auto control = reveal(role, name);
        ASSERT_TRUE(control) << name.toStdString() << "\n" << dump().toStdString();
        click(*control);
    }

    static void key(const char* keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(keys)}); }

    TourState state = TourState::oneModel;
    FakeHttpServer hub;
    QString data;  // the app's data folder, its store in it
    QString folder;
    QString sizeFolder;
    QSize size{1060, 680};  // the window's own at launch
};

TEST_P(ScreenshotTour, PhotographsEveryPageTabAndSheet)
{
    if (state == TourState::noModel)
        photographFirstRun();
    ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    if (state == TourState::downloading)
        startDownload();
    for (const QSize& windowSize : kSizes) {
        resize(windowSize);
        photographWindow();
    }
    if (state == TourState::oneModel) {
        press("push button", "Home");
        photographOverlay();
    }
}

INSTANTIATE_TEST_SUITE_P(States, ScreenshotTour,
                         ::testing::Combine(::testing::ValuesIn(allTourStates()), ::testing::Values("dark", "light")),
                         [](const ::testing::TestParamInfo<TourCase>& info) {
                             QString name = stateName(std::get<0>(info.param)) + QLatin1Char('_') +
                                            QLatin1String(std::get<1>(info.param));
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

}  // namespace
