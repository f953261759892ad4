// The app's look, judged on the item tree: every page, settings tab and sheet
// of the main window, dark and light, at the default size and the smallest
// one a user is likely to resize to.
#include "LookAudit.h"
#include "ShownViewFixture.h"
#include "overlay/WaveformGeometry.h"
#include "overlay/ui/WaveformItem.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

struct LookCase {
    bool dark;
    QSize size;
};

std::string caseName(const ::testing::TestParamInfo<LookCase>& info)
{
    return std::string(info.param.dark ? "Dark" : "Light") + std::to_string(info.param.size.width()) + "x"
         + std::to_string(info.param.size.height());
}

class LookTest : public ShownViewFixture, public ::testing::WithParamInterface<LookCase> {
protected:
    // Shows the main window's content at the case's size and appearance.
    std::unique_ptr<QObject> showMainWindow()
    {
        palette.setDark(GetParam().dark);
        appState->setHasCompletedOnboarding(true);
        window.resize(GetParam().size);
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/MainWindowView.qml"));
        std::unique_ptr<QObject> view(component.create());
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return view;
        }
        auto* item = qobject_cast<QQuickItem*>(view.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(GetParam().size));
        window.show();
        settle();
        return view;
    }

    void expectLooksRight(QObject& view, const QString& where)
    {
        settle();
        const QStringList findings = auditLook(window, view);
        EXPECT_TRUE(findings.isEmpty()) << where.toStdString() << ":\n" << findings.join('\n').toStdString();
    }

    // Shows the settings tab `name`; false when the settings page has none.
    bool showSettingsTab(QObject& view, const QString& name)
    {
        navigation->setCurrentPage(QStringLiteral("settings"));
        settle();
        for (QQuickItem* item : view.findChildren<QQuickItem*>()) {
            auto* model = item->property("viewModel").value<QObject*>();
            if (model && model->property("selectedTab").isValid()) {
                model->setProperty("selectedTab", name);
                settle();
                return true;
            }
        }
        return false;
    }
};

TEST_P(LookTest, EveryPageAndSettingsTabIsDrawnByTheAppsStyleAndFits)
{
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    for (const QString& page : navigation->pages()) {
        navigation->setCurrentPage(page);
        settle();
        if (page != QLatin1String("settings")) {
            expectLooksRight(*view, page);
            continue;
        }
        // The settings page's own model, which holds the shown tab.
        QObject* model = nullptr;
        for (QQuickItem* item : view->findChildren<QQuickItem*>()) {
            auto* candidate = item->property("viewModel").value<QObject*>();
            if (candidate && candidate->property("selectedTab").isValid()) {
                model = candidate;
                break;
            }
        }
        ASSERT_TRUE(model);
        for (const QString& name : model->property("tabs").toStringList()) {
            model->setProperty("selectedTab", name);
            expectLooksRight(*view, "settings: " + name);
        }
    }
}

TEST_P(LookTest, EverySheetIsDrawnByTheAppsStyleAndFits)
{
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    appState->setShowCommandPalette(true);
    expectLooksRight(*view, "command palette");
    appState->setShowCommandPalette(false);
    appState->setShowWhatsNew(true);
    expectLooksRight(*view, "what's new");
    appState->setShowWhatsNew(false);
    appState->setShowReviewPrompt(true);
    expectLooksRight(*view, "review prompt");
    appState->setShowReviewPrompt(false);
    // The model and language popover under the badge above the pages.
    auto* popover = view->findChild<QObject*>(QStringLiteral("modelPopover"));
    ASSERT_TRUE(popover);
    QMetaObject::invokeMethod(popover, "open");
    expectLooksRight(*view, "model popover");
    QMetaObject::invokeMethod(popover, "close");
}

// A transcription that failed: its symbol, title, reason and Retry stand in
// the middle of the detail pane beside the list.
TEST_P(LookTest, AFailedTranscriptionsStatusStandsInTheMiddleOfItsPane)
{
    FileTranscriptionEntry failed = completedTranscription();
    failed.segments.clear();
    failed.analysis.reset();
    failed.status.value = FileTranscriptionStatus::Failed{QStringLiteral("The audio track could not be decoded.")};
    appState->setFileTranscriptions({failed});
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    navigation->setCurrentPage(QStringLiteral("transcribe"));
    settle();
    QObject* pageModel = nullptr;
    for (QQuickItem* item : view->findChildren<QQuickItem*>()) {
        auto* candidate = item->property("model").value<QObject*>();
        if (candidate && candidate->property("detailMode").isValid()) {
            pageModel = candidate;
            break;
        }
    }
    ASSERT_TRUE(pageModel);
    QMetaObject::invokeMethod(pageModel, "select", Q_ARG(QString, failed.id.toString()));
    settle();

    QQuickItem* symbol = nullptr;
    for (QQuickItem* item : view->findChildren<QQuickItem*>(QStringLiteral("statusSymbol")))
        if (item->isVisible())
            symbol = item;
    ASSERT_TRUE(symbol);
    // The pane: the detail view the symbol is drawn in.
    QQuickItem* pane = symbol->parentItem();
    while (pane && !pane->property("detail").isValid())
        pane = pane->parentItem();
    ASSERT_TRUE(pane);
    const auto centreX = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center().x();
    };
    EXPECT_NEAR(centreX(symbol), centreX(pane), 2) << "the failure sits off the middle of its pane";
    expectLooksRight(*view, "failed transcription");
}

// The year on the home page: all 52 weeks in the card at either window size
// (at 800 wide the oldest were cut off, with half a month's name, under a
// header naming the whole year), and the legend right under the grid.
TEST_P(LookTest, TheHeatMapShowsItsWholeYearWithTheLegendUnderIt)
{
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    navigation->setCurrentPage(QStringLiteral("home"));
    settle();
    QQuickItem* weeks = itemWith(*view, "objectName", QStringLiteral("heatMapWeeks"));
    ASSERT_TRUE(weeks);
    const QRectF region = sceneRect(weeks);
    int cells = 0;
    qreal gridBottom = 0;
    for (QQuickItem* item : itemsUnder(weeks)) {
        if (!item->isVisible())
            continue;
        const QRectF area = sceneRect(item);
        if (item->objectName() == QLatin1String("heatMapCell")) {
            ++cells;
            gridBottom = std::max(gridBottom, area.bottom());
            EXPECT_TRUE(region.adjusted(-0.5, -0.5, 0.5, 0.5).contains(area))
                << "a day is cut off at x " << area.x() << " by a region from x " << region.x();
        } else if (item->objectName() == QLatin1String("heatMapMonth")) {
            EXPECT_GE(area.left(), region.left() - 0.5)
                << "\"" << item->property("text").toString().toStdString() << "\" is cut at the region's edge";
        }
    }
    EXPECT_EQ(cells, 52 * 7);
    QQuickItem* legend = itemWith(*view, "text", QStringLiteral("Less"));
    ASSERT_TRUE(legend);
    EXPECT_LE(sceneRect(legend).top() - gridBottom, 14)
        << "an empty band of " << sceneRect(legend).top() - gridBottom << " px under the grid";
}

// The About tab: the name and version are centred over the links under them.
TEST_P(LookTest, TheAboutHeaderIsCentredOverItsLinks)
{
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    ASSERT_TRUE(showSettingsTab(*view, QStringLiteral("About")));
    // The link's own item (the first of that text): its label is centred in it.
    QQuickItem* link = itemWith(*view, "text", QStringLiteral("Rate Wendle"));
    ASSERT_TRUE(link);
    const qreal linkCentre = sceneRect(link).center().x();
    QQuickItem* section = link->parentItem();
    int checked = 0;
    for (QQuickItem* item : itemsUnder(section)) {
        const QString text = item->property("text").toString();
        if (item->isVisible() && item->inherits("QQuickText")
            && (text == QLatin1String("Wendle") || text.startsWith(QLatin1String("Version ")))) {
            ++checked;
            EXPECT_NEAR(sceneRect(item).center().x(), linkCentre, 1) << text.toStdString();
        }
    }
    EXPECT_EQ(checked, 2);
}

using RowsAndCards = ShownViewFixture;

// A history row that kept its recording offers to play it and to read the
// text aloud: two buttons side by side that must not look alike, and sit on
// one line.
TEST_F(RowsAndCards, AHistoryRowTellsPlayingTheClipFromReadingAloud)
{
    const auto view = show(QStringLiteral("HistoryRow.qml"), {580, 80},
                           {{"entryId", QUuid::createUuid().toString()},
                            {"text", "Send the slides to Ana before the review."},
                            {"metadata", "8 words \u00B7 0:04"},
                            {"time", "9:54"},
                            {"hasAudio", true}});
    ASSERT_TRUE(view);
    QQuickItem* clip = itemWith(*view, "label", QStringLiteral("Play original audio"));
    QQuickItem* readAloud = itemWith(*view, "sourceKind", QStringLiteral("history"));
    ASSERT_TRUE(clip && readAloud);
    // The icon file each one draws.
    const auto drawnIcon = [](QQuickItem* button) {
        for (QQuickItem* item : itemsUnder(button)) {
            const QVariantMap files = item->property("files").toMap();
            if (!files.isEmpty())
                return files.value(item->property("name").toString()).toString();
        }
        return QString();
    };
    const QString clipIcon = drawnIcon(clip);
    EXPECT_FALSE(clipIcon.isEmpty());
    EXPECT_NE(clipIcon, drawnIcon(readAloud)) << "both buttons draw " << clipIcon.toStdString();
    EXPECT_NEAR(sceneRect(readAloud).center().y(), sceneRect(clip).center().y(), 1)
        << "the read-aloud button sits " << sceneRect(clip).center().y() - sceneRect(readAloud).center().y()
        << " px higher than the play button";
}

// The appearance card's preview draws the waveform the recording capsule
// draws, larger: for the classic style a row of 20 thin bars, as narrow
// against the preview's height as the capsule's are against its own (laid
// out across the whole card they were 20 fat touching balls).
TEST_F(RowsAndCards, TheWaveformPreviewDrawsTheCapsulesBars)
{
    for (const int width : {516, 776}) {
        SCOPED_TRACE(width);
        const auto view = show(QStringLiteral("AppearanceSettingsCard.qml"), {width, 900});
        ASSERT_TRUE(view);
        auto* preview = qobject_cast<QQuickItem*>(view->findChild<QObject*>(QStringLiteral("waveformPreview")));
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->property("style").toString(), QStringLiteral("classic"));
        const QRectF area = sceneRect(preview);
        const QImage picture = window.grabWindow();
        ASSERT_FALSE(picture.isNull());
        const double scale = picture.width() / double(window.width());
        // The bars are centred on the middle line: walk it, counting runs of
        // drawn pixels against the card's own colour at the preview's edge.
        const int y = int(area.center().y() * scale);
        const QColor card = picture.pixelColor(int((area.left() + 1) * scale), y);
        const auto inked = [&](int x) {
            const QColor c = picture.pixelColor(x, y);
            return std::abs(c.red() - card.red()) + std::abs(c.green() - card.green())
                       + std::abs(c.blue() - card.blue())
                   > 60;
        };
        QList<int> runs;
        int run = 0;
        for (int x = int(area.left() * scale); x < int(area.right() * scale); ++x) {
            if (inked(x)) {
                ++run;
            } else if (run > 0) {
                runs << run;
                run = 0;
            }
        }
        if (run > 0)
            runs << run;
        const QSizeF capsule = WaveformItem::capsuleMeterSize();
        const double capsuleBar = WaveformGeometry::barRow(20, capsule.width()).barWidth / capsule.height();
        const double widest = capsuleBar * area.height() * scale + 2;
        ASSERT_EQ(runs.size(), 20);
        for (const int drawn : runs)
            EXPECT_LE(drawn, widest) << "a bar " << drawn << " px wide where the capsule's would be " << widest;
    }
}

// A piece of QML shown alone in a window, for the audit's own tests.
struct AuditedScene {
    AuditedScene(const QByteArray& qml, QSize size)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        root.reset(component.create());
        error = component.errorString();
        if (!root)
            return;
        window.resize(size);
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        window.show();
    }
    // What the audit finds once the scene has been drawn.
    QStringList findings()
    {
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250));
        return auditLook(window, *root);
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow window;
    QString error;
};

// The audit itself: a glyph only a fallback font has (an emoji, an arrow
// only a serif face carries) is a finding, however the system would draw it.
TEST(LookAudit, FindsACharacterTheTextsOwnFontLacks)
{
    AuditedScene scene(R"(
        import QtQuick
        Column {
            Text { objectName: "drawable"; text: "Ready \u2192 \u2713 \u00B7 \u2026" }
            Text { objectName: "emoji"; text: "\u{1F3A7} Transcribe" }
            Text { objectName: "serifOnly"; text: "\u2913" }
        })", {300, 200});
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    const QString findings = scene.findings().join('\n');
    EXPECT_TRUE(findings.contains("U+1F3A7")) << findings.toStdString();
    EXPECT_TRUE(findings.contains("U+2913")) << findings.toStdString();
    EXPECT_FALSE(findings.contains("U+2192") || findings.contains("U+2713") || findings.contains("U+2026"))
        << findings.toStdString();
}

// The audit itself: a text squeezed into less room than it needs is a
// finding unless it wraps or elides there.
TEST(LookAudit, FindsATextDrawnWiderThanTheRoomItWasGiven)
{
    AuditedScene scene(R"qml(
        import QtQuick
        Column {
            width: 120
            Text { width: 120; text: "Squeezed: English (Great Britain, Received Pronunciation)" }
            Text { width: 120; elide: Text.ElideRight; text: "Elided: English (Great Britain, Received Pronunciation)" }
            Text { width: 120; wrapMode: Text.Wrap; text: "Wrapped: English (Great Britain, Received Pronunciation)" }
            Text { text: "Own width" }
        })qml", {800, 200});
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    const QStringList findings = scene.findings();
    ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
    EXPECT_TRUE(findings.first().contains("past its place") && findings.first().contains("Squeezed"))
        << findings.first().toStdString();
}

// The audit itself: a field nobody types in shows its text as a label does,
// so one cut at the field's edge is a finding; a field that leaves its text to
// an elided line over it is not.
TEST(LookAudit, FindsAFieldWhoseTextIsCutAtItsEdge)
{
    AuditedScene scene(R"qml(
        import QtQuick
        Column {
            TextInput { width: 120; text: "Cut: Notes from the quarterly planning meeting" }
            TextInput { width: 120; text: "Fits" }
            TextInput {
                width: 120
                color: "transparent"
                text: "Elided: Notes from the quarterly planning meeting"
                Text { anchors.fill: parent; elide: Text.ElideRight; text: parent.text }
            }
        })qml", {400, 200});
    ASSERT_TRUE(scene.root) << scene.error.toStdString();
    const QStringList findings = scene.findings();
    ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
    EXPECT_TRUE(findings.first().contains("mid-letter") && findings.first().contains("Cut:"))
        << findings.first().toStdString();
}

// The audit itself: an open popup whose content paints an opaque background
// over all of it (a pane's background, or a sheet that is a filled rectangle)
// hides the popup's edge and shadow; content drawn on the popup's own surface
// does not.
TEST(LookAudit, FindsAPopupWhoseContentHidesItsEdge)
{
    const struct {
        const char* what;
        const char* content;
        bool covered;
    } cases[] = {
        {"a pane with a filled background",
         "T.Pane { readonly property bool wendleStyled: true; background: Rectangle { color: \"black\" } }", true},
        {"a pane on the surface", "T.Pane { readonly property bool wendleStyled: true; background: null }", false},
        {"a sheet that is a filled rectangle", "Rectangle { color: \"black\" }", true},
        {"a sheet drawn on the surface", "Item {}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AuditedScene scene(QStringLiteral(R"qml(
            import QtQuick
            import QtQuick.Templates as T
            Item {
                property alias popup: popup
                T.Popup {
                    id: popup
                    readonly property bool wendleStyled: true
                    width: 200; height: 100; padding: 0
                    background: Rectangle { color: "white"; border.color: "grey" }
                    contentItem: %1
                }
            })qml")
                               .arg(QString::fromUtf8(c.content))
                               .toUtf8(), {400, 200});
        ASSERT_TRUE(scene.root) << scene.error.toStdString();
        QMetaObject::invokeMethod(scene.root->property("popup").value<QObject*>(), "open");
        const QString findings = scene.findings().join('\n');
        EXPECT_EQ(findings.contains("hides the popup's edge"), c.covered) << findings.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, LookTest,
                         ::testing::Values(LookCase{true, {1060, 680}}, LookCase{false, {1060, 680}},
                                           LookCase{true, {800, 600}}, LookCase{false, {800, 600}}),
                         caseName);

}  // namespace
