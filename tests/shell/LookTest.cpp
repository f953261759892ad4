// The app's look, judged on the item tree: every page, settings tab and sheet
// of the main window, dark and light, at the default size and the smallest
// one a user is likely to resize to.
#include "LookAudit.h"
#include "ShownViewFixture.h"
#include "overlay/WaveformGeometry.h"
#include "overlay/WendleColors.h"
#include "overlay/ui/WaveformItem.h"

#include <QtQml/qqmlextensionplugin.h>

#include <optional>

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

// How a look test shows the main window.
struct MainWindowShown {
    bool onboarded = true;       // else the first run
    QSize size{};                // the case's when empty
    std::optional<bool> dark{};  // the case's appearance when unset
};

class LookTest : public ShownViewFixture, public ::testing::WithParamInterface<LookCase> {
protected:
    // Shows the main window's content, by default at the case's size and
    // appearance: its pages, or the first run while onboarding is not done.
    std::unique_ptr<QObject> showMainWindow(const MainWindowShown& how = {})
    {
        const QSize size = how.size.isEmpty() ? GetParam().size : how.size;
        palette.setDark(how.dark.value_or(GetParam().dark));
        appState->setHasCompletedOnboarding(how.onboarded);
        window.resize(size);
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/MainWindowView.qml"));
        std::unique_ptr<QObject> view(component.create());
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return view;
        }
        auto* item = qobject_cast<QQuickItem*>(view.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(size));
        window.show();
        settle();
        return view;
    }

    // The first run's flow in the shown window, once it has read the permissions.
    static QObject* firstRunFlow(QObject& view)
    {
        QObject* flow = nullptr;
        for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(&view)))
            if (auto* candidate = item->property("flow").value<QObject*>())
                flow = candidate;
        if (!flow || !wendle::test::waitUntil([&] { return flow->property("permissionsKnown").toBool(); }))
            return nullptr;
        return flow;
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

// Every item the first run draws, as shown: not hidden, not transparent.
QList<QQuickItem*> drawnLeaves(QQuickItem* root, qreal opacity = 1)
{
    QList<QQuickItem*> leaves;
    opacity *= root->opacity();
    if (!root->isVisible() || qFuzzyIsNull(opacity) || root->width() <= 0 || root->height() <= 0)
        return leaves;
    for (QQuickItem* child : root->childItems())
        leaves << drawnLeaves(child, opacity);
    if (leaves.isEmpty())
        leaves << root;
    return leaves;
}

// The part of the window where `item` can be seen: the window cut down by
// every clipping item around it (the step's scrolling area among them).
QRectF seenArea(const QQuickItem* item, const QSizeF& window)
{
    QRectF area(QPointF(0, 0), window);
    for (const QQuickItem* around = item->parentItem(); around; around = around->parentItem())
        if (around->clip())
            area &= around->mapRectToScene(QRectF(0, 0, around->width(), around->height()));
    return area;
}

// Each face of each first-run step, at the case's size and appearance: its
// content and its buttons whole in the window without scrolling. In an
// 800x600 window every step was cut at its bottom by the scrolling area, with
// no scroll bar in view, and at the default size the model step's failure
// hid "Retry Download" below the fold.
TEST_P(LookTest, EveryFirstRunStepIsWholeInTheWindow)
{
    const QString modelId = QStringLiteral("whisper-small.en");
    struct Face {
        const char* name;
        int step;
        std::function<void()> arrange;  // before the flow is shown
        QString shows;                  // a text only this face shows
    };
    const QList<Face> faces{
        {"microphone asked", 0, [] {}, "Grant Microphone Access"},
        {"microphone granted", 0, [this] { permissions->mic = true; }, "Permission granted!"},
        {"accessibility asked", 1, [] {}, "Allow Accessibility"},
        {"accessibility granted", 1, [this] { permissions->accessibility = true; }, "Permission granted!"},
        {"model offered", 2, [] {}, "Download Whisper Small (English)"},
        {"model downloading", 2,
         [&] {
             appState->setModelDownloadProgress({{modelId, 0.42}});
             firstRunModels.receivedBytes.insert(modelId, DownloadedBytes{203'000'000, 488'000'000});
         },
         "Downloading Whisper Small (English)"},
        {"model download failed offline", 2,
         [&] {
             firstRunModels.downloadErrorTexts.insert(
                 modelId, "The model server could not be reached; this computer seems to be offline (Host "
                          "huggingface.co not found). Check the network connection, then retry.");
             firstRunModels.fileByHandPlace =
                 QDir::homePath() + "/.local/share/Wendle/Models/Whisper/small.en/ggml-small.en.bin";
         },
         "Retry Download"},
        {"ready without a model", 3, [] {}, "No Speech Model Yet"},
        {"ready", 3, [&] { appState->setLoadedModelId(modelId); }, "You're All Set!"},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        permissions->mic = false;
        permissions->accessibility = false;
        firstRunModels.downloadErrorTexts.clear();
        firstRunModels.fileByHandPlace.reset();
        firstRunModels.receivedBytes.clear();
        appState->setModelDownloadProgress({});
        appState->setLoadedModelId(std::nullopt);
        face.arrange();
        const auto view = showMainWindow({.onboarded = false});
        ASSERT_TRUE(view);
        QObject* flow = firstRunFlow(*view);
        ASSERT_TRUE(flow);
        for (int step = 0; step < face.step; ++step)
            QMetaObject::invokeMethod(flow, "next");
        settle();
        ASSERT_EQ(flow->property("currentStep").toInt(), face.step);
        QStringList shown;
        QStringList cut;
        for (QQuickItem* leaf : drawnLeaves(qobject_cast<QQuickItem*>(view.get()))) {
            const QString text = leaf->property("text").toString();
            if (!text.isEmpty())
                shown << text;
            const QRectF place = sceneRect(leaf);
            const QRectF seen = seenArea(leaf, QSizeF(GetParam().size));
            if (!seen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(place))
                cut << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6, seen %7..%8 down")
                           .arg(QString::fromLatin1(leaf->metaObject()->className()).section('_', 0, 0), text)
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height())
                           .arg(seen.top())
                           .arg(seen.bottom());
        }
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const QString& text) { return text.contains(face.shows); }))
            << "no \"" << face.shows.toStdString() << "\" in: " << shown.join(" | ").toStdString();
        EXPECT_TRUE(cut.isEmpty()) << cut.size() << " cut:\n" << cut.join('\n').toStdString();
    }
}

// A window shorter than any the steps are laid out for: the step that does
// not fit keeps its scroll bar in view, and scrolled to its end it shows the
// rest of its content and its button whole (the bar showed only while
// scrolling, so nothing told that the step went on below).
TEST_P(LookTest, AFirstRunStepTooTallForTheWindowShowsItsScrollBar)
{
    const QSize shortWindow(GetParam().size.width(), 420);
    const auto view = showMainWindow({.onboarded = false, .size = shortWindow});
    ASSERT_TRUE(view);
    auto* root = qobject_cast<QQuickItem*>(view.get());
    QObject* flow = firstRunFlow(*view);
    QQuickItem* bar = nullptr;
    for (QQuickItem* item : itemsUnder(root))
        if (item->inherits("QQuickScrollBar") && item->property("orientation").toInt() == Qt::Vertical)
            bar = item;
    ASSERT_TRUE(flow && bar);
    QMetaObject::invokeMethod(flow, "next");  // the accessibility card, the tallest
    settle();
    QQuickItem* area = bar->parentItem();
    ASSERT_TRUE(area && area->property("contentHeight").isValid());
    ASSERT_GT(area->property("contentHeight").toReal(), area->height()) << "the step fits the short window";
    auto* thumb = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(bar->isVisible() && thumb->opacity() > 0.5) << "the scroll bar is not in view";
    area->setProperty("contentY", area->property("contentHeight").toReal() - area->height());
    settle();
    bool buttonSeen = false;
    for (QQuickItem* leaf : drawnLeaves(root)) {
        const QRectF place = sceneRect(leaf);
        const QRectF seen = seenArea(leaf, QSizeF(shortWindow));
        if (place.top() < seen.top() - 0.5)
            continue;  // scrolled past
        const QString text = leaf->property("text").toString();
        buttonSeen = buttonSeen || text == QLatin1String("Allow Accessibility");
        EXPECT_TRUE(seen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(place))
            << "\"" << text.toStdString() << "\" at " << place.y() << ".." << place.bottom() << ", seen to "
            << seen.bottom();
    }
    EXPECT_TRUE(buttonSeen);
}

// The History page's texts, the time stamps of its rows among them, read at
// the least contrast every text keeps with what is under it (the time stamps
// were dimmed to about 2 : 1).
TEST_P(LookTest, EveryTextOnTheHistoryPageCanBeRead)
{
    const QDateTime now = QDateTime::currentDateTime();
    appState->setTranscriptionHistory({
        TranscriptionEntry{QUuid::createUuid(), "Send the slides to Ana before the review.", "whisper-tiny.en",
                           now.addSecs(-3600), 4.0},
        TranscriptionEntry{QUuid::createUuid(), "Book the room for Thursday.", "whisper-tiny.en", now.addDays(-1), 2.5},
    });
    const auto view = showMainWindow();
    ASSERT_TRUE(view);
    navigation->setCurrentPage(QStringLiteral("history"));
    settle();
    QQuickItem* page = nullptr;
    for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get())))
        if (item->isVisible() && QString::fromLatin1(item->metaObject()->className()).startsWith("HistoryPage"))
            page = item;
    ASSERT_TRUE(page);
    static const QRegularExpression readable(QStringLiteral("[\\p{L}\\p{N}]"));
    int measured = 0;
    for (QQuickItem* item : itemsUnder(page)) {
        const QString text = item->property("text").toString();
        if (!item->isVisible() || !item->inherits("QQuickText") || !text.contains(readable))
            continue;
        // The text as drawn over the nearest opaque fill under it, dimmed by
        // every item between them.
        QColor ink = item->property("color").value<QColor>();
        qreal opacity = item->opacity();
        QColor ground = window.color();
        for (QQuickItem* under = item->parentItem(); under; under = under->parentItem()) {
            const QColor fill = under->inherits("QQuickRectangle") ? under->property("color").value<QColor>() : QColor();
            if (fill.isValid() && fill.alphaF() > 0.99) {
                ground = fill;
                break;
            }
            opacity *= under->opacity();
        }
        if (qFuzzyIsNull(opacity))
            continue;
        ink.setAlphaF(float(ink.alphaF() * opacity));
        ++measured;
        EXPECT_GE(WendleColors::contrastRatio(ink, ground), WendleColors::minimumTextContrast)
            << "\"" << text.toStdString() << "\" " << ink.name(QColor::HexArgb).toStdString() << " on "
            << ground.name().toStdString() << ": " << WendleColors::contrastRatio(ink, ground) << " : 1";
    }
    EXPECT_GE(measured, 6) << "the rows' texts were not found";
}

// The colour of every text where the views make a status colour or a tag's
// hue into text (the sidebar's status, the transcription and meeting badges,
// the speech settings' notices), after the appearance is switched while they
// are shown: the same as drawn by views that start in that appearance. The
// tinted ones kept the other appearance's tint until a restart.
TEST_P(LookTest, TextsTakeTheirColoursFromTheAppearanceSwitchedTo)
{
    appState->setSelectedModelId(QStringLiteral("openai-gpt-transcribe"));
    struct Place {
        const char* page;
        const char* tab;  // a settings tab, or none
    };
    const QList<Place> places{{"transcribe", nullptr}, {"meetings", nullptr}, {"settings", "Speech"}};
    const auto colours = [](QObject& view) {
        QStringList found;
        for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(&view)))
            if (item->isVisible() && item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
                found << item->property("text").toString().left(40) + " in "
                             + item->property("color").value<QColor>().name(QColor::HexArgb);
        found.sort();
        return found;
    };
    const auto showPlace = [&](QObject& view, const Place& place) {
        navigation->setCurrentPage(QString::fromLatin1(place.page));
        settle();
        if (place.tab)
            return showSettingsTab(view, QString::fromLatin1(place.tab));
        return true;
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.tab ? place.tab : place.page);
        QStringList drawn;
        {
            const auto fresh = showMainWindow();
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(showPlace(*fresh, place));
            settle();
            drawn = colours(*fresh);
        }
        ASSERT_FALSE(drawn.isEmpty()) << "no text was found to compare";
        const auto view = showMainWindow({.dark = !GetParam().dark});
        ASSERT_TRUE(view);
        ASSERT_TRUE(showPlace(*view, place));
        palette.setDark(GetParam().dark);
        // Some colours move to their new value in a short animation.
        QStringList switched;
        wendle::test::waitUntil([&] { return (switched = colours(*view)) == drawn; }, std::chrono::seconds(5));
        QStringList differing;
        for (const QString& line : std::as_const(switched))
            if (!drawn.contains(line))
                differing << line;
        EXPECT_TRUE(differing.isEmpty()) << "after the switch, not as drawn afresh:\n"
                                         << differing.join('\n').toStdString() << "\nafresh:\n"
                                         << drawn.join('\n').toStdString();
        EXPECT_EQ(switched.size(), drawn.size());
    }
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
