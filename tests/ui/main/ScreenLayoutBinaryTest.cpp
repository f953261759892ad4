// The real wendle binary on a desktop with the accessibility bus, in the
// states a user meets (no model, one model, a download under way, a cloud
// model without its key, retained dictation audio, long names and a long
// failure notice), at the default window size and at 800x600: every page and
// settings tab, and the meeting, transcription and model-picker views,
// scrolled from top to bottom.
// At each screenful no row overlaps another row of its list, nothing lies
// outside its card or under a heading it does not hold, and scrolled to the
// end every card is within reach.
#include "BinaryApp.h"
#include "ScreenLayout.h"
#include "UserStates.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QSize>

#include <gtest/gtest.h>

#include <functional>

namespace {

using wendle::test::waitUntil;

const QStringList kPages = {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API", "Feedback"};
const QStringList kSettingsTabs = {"Speech", "Voice", "AI & Summaries", "Appearance", "About"};
const QList<QSize> kSizes = {{1060, 680}, {800, 600}};

struct UserState {
    const char* name;
    std::function<void()> seed;
    bool downloading = false;  // a model download is started and stalls half way
    QString awaited = {};      // a label the page shows a moment after launch, waited for
};

const UserState kStates[] = {
    {"NoModel", [] {}},
    {"OneLocalModel", [] { userstates::addLocalModel(); }},
    {"DownloadInProgress", [] {}, true},
    {"CloudModelWithoutKey", [] { userstates::selectCloudModelWithoutKey(); }},
    {"AudioHistoryWithClips", [] {
         userstates::addLocalModel();
         userstates::addDictationsWithClips(1, 10.9);
     }},
    // With the launch's notice of why the chosen cloud model was replaced.
    {"LongNamesAndTexts", [] {
         userstates::addLocalModel();
         userstates::addLongRecords();
         userstates::selectCloudModelWithoutKey();
     }, false, userstates::cloudFallbackNotice()},
};

class ScreenLayoutBinary : public ::testing::TestWithParam<UserState>, protected BinaryApp {
protected:
    void SetUp() override
    {
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        GetParam().seed();
        env.insert("WENDLE_MODEL_HUB_URL", hub.url());
    }
    void TearDown() override { stop(); }

    std::vector<AtspiTree::Node> snapshot() const { return screen.snapshot(); }

    static QRect windowIn(const std::vector<AtspiTree::Node>& nodes)
    {
        for (const auto& node : nodes)
            if (node.role == QLatin1String("frame") && node.name == QLatin1String("Wendle"))
                return node.rect;
        return {};
    }

    // Every node's place: two equal signatures a moment apart mean the
    // screen has settled (a page built, a scroll ended).
    static QString signature(const std::vector<AtspiTree::Node>& nodes)
    {
        QString out;
        for (const auto& node : nodes)
            out += QStringLiteral("%1%2,%3,%4,%5;").arg(node.visible).arg(node.rect.x()).arg(node.rect.y()).arg(node.rect.width()).arg(node.rect.height());
        return out;
    }

    std::vector<AtspiTree::Node> settled() const
    {
        std::vector<AtspiTree::Node> nodes = snapshot();
        for (int attempt = 0; attempt < 20; ++attempt) {
            waitUntil([] { return false; }, std::chrono::milliseconds(300));
            std::vector<AtspiTree::Node> again = snapshot();
            const bool same = signature(again) == signature(nodes);
            nodes = std::move(again);
            if (same)
                break;
        }
        return nodes;
    }

    void note(const QString& view, const QStringList& found)
    {
        for (const QString& fault : found) {
            const QString line = QStringLiteral("%1 at %2, %3: %4").arg(QString::fromLatin1(GetParam().name), size, view, fault);
            if (!faults.contains(line))
                faults << line;
        }
    }

    // The view as it is, then screenful by screenful down to its end, where
    // every card must lie within the window.
    void checkWhole(const QString& view)
    {
        std::vector<AtspiTree::Node> nodes = settled();
        const QRect window = windowIn(nodes);
        if (window.isEmpty()) {
            note(view, {QStringLiteral("no window to check")});
            return;
        }
        // Into the page's content, right of the sidebar, where the wheel
        // scrolls the page.
        const QPoint content(window.left() + window.width() * 2 / 3, window.top() + window.height() * 3 / 5);
        for (int step = 0; step < 30; ++step) {
            note(view, layoutFaults(nodes));
            const QString before = signature(nodes);
            run("xdotool", {"mousemove", QString::number(content.x()), QString::number(content.y()), "click", "--repeat",
                            "3", "5"});
            nodes = settled();
            if (signature(nodes) == before)
                break;
        }
        note(view, cardsOutOfReach(nodes, windowIn(nodes)));
    }

    bool press(const QString& role, const QString& name)
    {
        const auto control = reveal(role, name);
        if (!control) {
            faults << QStringLiteral("%1 at %2: no %3 \"%4\" to press").arg(QString::fromLatin1(GetParam().name), size, role, name);
            return false;
        }
        click(*control);
        return true;
    }

    bool openTab(const QString& tab)
    {
        // A page just pressed draws its tabs a while later on a loaded
        // machine, and takes its time to show the one clicked as chosen.
        if (!wendle::test::waitUntil([&] { return !all("page tab", tab, false).empty(); }, std::chrono::seconds(60)))
            return false;
        return screen.clickUntil("page tab", tab, [&] {
            const auto node = find("page tab", tab);
            return node && node->checked;
        }, std::chrono::seconds(15));
    }

    // The first row of the page's record list, opened, as its detail view.
    void checkFirstRecord(const QString& page, const QStringList& tabs = {})
    {
        const auto rows = all("list item", {});
        if (rows.empty())
            return;
        click(rows.front());
        checkWhole(page + QStringLiteral(" detail"));
        for (const QString& tab : tabs)
            if (find("page tab", tab) && openTab(tab))
                checkWhole(page + QStringLiteral(" detail, ") + tab);
    }

    void walk()
    {
        for (const QString& page : kPages) {
            if (!press("push button", page))
                continue;
            checkWhole(page);
            if (page == QLatin1String("Meetings"))
                checkFirstRecord(page, {"Transcript", "Summary"});
            if (page == QLatin1String("Transcribe") || page == QLatin1String("Notes"))
                checkFirstRecord(page);
        }
        if (press("push button", "Model and language")) {
            checkWhole(QStringLiteral("model picker"));
            run("xdotool", {"key", "Escape"});
        }
        if (!press("push button", "Settings"))
            return;
        for (const QString& tab : kSettingsTabs) {
            if (!openTab(tab)) {
                faults << QStringLiteral("%1 at %2: the %3 tab did not open").arg(QString::fromLatin1(GetParam().name), size, tab);
                continue;
            }
            checkWhole(QStringLiteral("Settings, ") + tab);
        }
    }

    // Starts the download of the first catalogue model the models card
    // offers; the hub sends half of it and stalls.
    bool startDownload()
    {
        if (!clickUntil("push button", "Settings", [&] { return find("heading", "Settings").has_value(); }))
            return false;
        for (const auto& button : all("push button", {}, false)) {
            if (!button.name.startsWith(QLatin1String("Download ")))
                continue;
            return screen.clickUntil("push button", button.name, [&] {
                return hub.reached() && !all("progress bar", {}, false).empty();
            }, std::chrono::seconds(20));
        }
        return false;
    }

    void resize(const QSize& to)
    {
        size = QStringLiteral("%1x%2").arg(to.width()).arg(to.height());
        const QString window = wendle::test::visibleWindows(QStringLiteral("^Wendle$")).value(0);
        run("xdotool", {"windowsize", "--sync", window, QString::number(to.width()), QString::number(to.height())});
        waitUntil([&] { return windowIn(snapshot()).size() == to; }, std::chrono::seconds(10));
    }

    StallingModelHub hub;
    QString size;
    QStringList faults;
};

TEST_P(ScreenLayoutBinary, EveryRowLandsInsideItsCardAndListOnEveryPage)
{
    ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    if (GetParam().downloading) {
        ASSERT_TRUE(startDownload()) << dump().toStdString();
    }
    if (!GetParam().awaited.isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return find("label", GetParam().awaited).has_value(); }, std::chrono::seconds(60)))
            << dump().toStdString();
    }
    for (const QSize& windowSize : kSizes) {
        resize(windowSize);
        walk();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, ScreenLayoutBinary, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<UserState>& info) { return std::string(info.param.name); });

}  // namespace
