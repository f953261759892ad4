// The app's look, judged on the item tree: every page, settings tab and sheet
// of the main window, dark and light, at the default size and the smallest
// one a user is likely to resize to.
#include "LookAudit.h"
#include "QmlViewsFixture.h"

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

class LookTest : public QmlViewsFixture, public ::testing::WithParamInterface<LookCase> {
protected:
    static void settle() { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250)); }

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

    QQuickWindow window;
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

// The audit itself: a glyph only a fallback font has (an emoji, an arrow
// only a serif face carries) is a finding, however the system would draw it.
TEST(LookAudit, FindsACharacterTheTextsOwnFontLacks)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Column {
            Text { objectName: "drawable"; text: "Ready \u2192 \u2713 \u00B7 \u2026" }
            Text { objectName: "emoji"; text: "\u{1F3A7} Transcribe" }
            Text { objectName: "serifOnly"; text: "\u2913" }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(300, 200);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250));
    const QString findings = auditLook(window, *root).join('\n');
    EXPECT_TRUE(findings.contains("U+1F3A7")) << findings.toStdString();
    EXPECT_TRUE(findings.contains("U+2913")) << findings.toStdString();
    EXPECT_FALSE(findings.contains("U+2192") || findings.contains("U+2713") || findings.contains("U+2026"))
        << findings.toStdString();
}

// The audit itself: a text squeezed into less room than it needs is a
// finding unless it wraps or elides there.
TEST(LookAudit, FindsATextDrawnWiderThanTheRoomItWasGiven)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"qml(
        import QtQuick
        Column {
            width: 120
            Text { width: 120; text: "Squeezed: English (Great Britain, Received Pronunciation)" }
            Text { width: 120; elide: Text.ElideRight; text: "Elided: English (Great Britain, Received Pronunciation)" }
            Text { width: 120; wrapMode: Text.Wrap; text: "Wrapped: English (Great Britain, Received Pronunciation)" }
            Text { text: "Own width" }
        })qml",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(800, 200);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250));
    const QStringList findings = auditLook(window, *root);
    ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
    EXPECT_TRUE(findings.first().contains("past its place") && findings.first().contains("Squeezed"))
        << findings.first().toStdString();
}

// The audit itself: a field nobody types in shows its text as a label does,
// so one cut at the field's edge is a finding; a field that leaves its text to
// an elided line over it is not.
TEST(LookAudit, FindsAFieldWhoseTextIsCutAtItsEdge)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"qml(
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
        })qml",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(400, 200);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250));
    const QStringList findings = auditLook(window, *root);
    ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
    EXPECT_TRUE(findings.first().contains("mid-letter") && findings.first().contains("Cut:"))
        << findings.first().toStdString();
}

// The audit itself: an open popup whose content paints an opaque background
// over all of it hides the popup's edge and shadow; content drawn on the
// popup's own surface does not.
TEST(LookAudit, FindsAPopupWhoseContentHidesItsEdge)
{
    for (const bool covered : {true, false}) {
        SCOPED_TRACE(covered ? "covered" : "on the surface");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"qml(
            import QtQuick
            import QtQuick.Templates as T
            Item {
                property alias popup: popup
                T.Popup {
                    id: popup
                    readonly property bool wendleStyled: true
                    width: 200; height: 100; padding: 0
                    background: Rectangle { color: "white"; border.color: "grey" }
                    contentItem: T.Pane {
                        readonly property bool wendleStyled: true
                        background: %1
                    }
                }
            })qml")
                              .arg(covered ? QStringLiteral("Rectangle { color: \"black\" }") : QStringLiteral("null"))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(400, 200);
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        window.show();
        QMetaObject::invokeMethod(root->property("popup").value<QObject*>(), "open");
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(250));
        const QString findings = auditLook(window, *root).join('\n');
        EXPECT_EQ(findings.contains("hides the popup's edge"), covered) << findings.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, LookTest,
                         ::testing::Values(LookCase{true, {1060, 680}}, LookCase{false, {1060, 680}},
                                           LookCase{true, {800, 600}}, LookCase{false, {800, 600}}),
                         caseName);

}  // namespace
