/*
 * Loads the research QML views from the imported plugin's resources under a real engine and checks
 * them. The first test registers the shared views and a ResearchViews that has no service. It then
 * creates each component with sample properties and fails on any message logged meanwhile above
 * debug and info level. The second test finds a table cell by walking the Quick item tree and
 * checks that activating its link reaches the URL handler installed for https.
 */
#include "views/SharedViews.h"
#include "views/ThemePalette.h"
#include "research/ui/ResearchViews.h"
#include "support/TestSupport.h"

#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// Kept global because a Qt message handler is a plain function pointer and cannot capture state.
QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

// The research views with real content: a report with text and a table, and
// the unavailable page.
TEST(ResearchViews, LoadWithoutWarnings)
{
    ThemePalette palette;
    QQmlEngine engine;
    registerSharedViews(engine.rootContext(), &palette);
    ResearchViews views([] { return std::unique_ptr<ResearchJobService>(); });
    views.registerIn(engine.rootContext());

    // The table row has three cells against a two-cell header, so the report view must cope with a
    // row that is wider than its header.
    const QVariantList blocks = ResearchPageModel::blocksFor("# Report\n\n| a | b |\n|---|---|\n| 1 | **2** | 3 |\n\nEnd");
    const struct {
        const char* file;
        QVariantMap properties;
    } cases[] = {
        {"ResearchPage", {}},
        {"MarkdownReportView", {{"blocks", blocks}}},
        {"MarkdownTableView", {{"header", QVariantList{"a"}}, {"rows", QVariantList{QVariant(QVariantList{"x"})}}}},
        {"ResearchStatusBadge", {{"text", "Done"}, {"tone", "green"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        warnings.clear();
        // The handler is installed only around creation and a short event-loop run. That catches
        // warnings from bindings evaluated after creation, but not logs from the setup above.
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/%1.qml").arg(c.file)));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(c.properties));
        // waitUntil with a never-true condition just runs the event loop for 50 ms.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        // The previous handler is put back before the checks, so the collector is not left
        // installed for later tests.
        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

// Receives what the views hand to the system's URL opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(ResearchViews, ALinkInATableCellOpens)
{
    ThemePalette palette;
    QQmlEngine engine;
    registerSharedViews(engine.rootContext(), &palette);
    ResearchViews views([] { return std::unique_ptr<ResearchJobService>(); });
    views.registerIn(engine.rootContext());
    UrlCatcher catcher;
    // https URLs opened through QDesktopServices now go to the catcher's open slot, which is
    // invoked by name. The handler is removed again before the result is checked.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/MarkdownTableView.qml")));
    const QVariantMap properties{{"header", QVariantList{"Source"}},
                                 {"rows", QVariantList{QVariant(QVariantList{"[the paper](https://papers.test/1)"})}}};
    std::unique_ptr<QObject> view(component.createWithInitialProperties(properties));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    // The cells hang off the item tree, not the object tree.
    QObject* cell = nullptr;
    // Depth-first search over childItems from the root. A null item, such as a root that is not a
    // QQuickItem, is skipped.
    QList<QQuickItem*> pending{qobject_cast<QQuickItem*>(view.get())};
    while (!pending.isEmpty() && !cell) {
        QQuickItem* item = pending.takeLast();
        if (!item)
            continue;
        if (item->property("markdown").toString().contains(QStringLiteral("https://papers.test/1")))
            cell = item;
        pending.append(item->childItems());
    }
    ASSERT_TRUE(cell);
    // Calls linkActivated by name with the link's URL, as the cell's text would on a click.
    ASSERT_TRUE(QMetaObject::invokeMethod(cell, "linkActivated", Q_ARG(QString, QStringLiteral("https://papers.test/1"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://papers.test/1"))});
}

}  // namespace

#include "ResearchViewsTest.moc"
