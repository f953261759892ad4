#include "app/shell/views/SharedViews.h"
#include "app/shell/views/ThemePalette.h"
#include "research/ui/ResearchViews.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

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
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/%1.qml").arg(c.file)));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(c.properties));
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

}  // namespace
