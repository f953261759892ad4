#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/ui/APIViews.h"

#include "ScriptedAPIServices.h"
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

using wendle::test::waitUntil;

// The web engine is set up before the application object, as the app does.
// The offscreen platform has no OpenGL to share with it, so the scene is
// drawn in software there.
const bool webEngineSetUp = [] {
    if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) == QLatin1String("offscreen"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    return true;
}();

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

// The start-up notes Qt 6.4's web engine prints on any headless machine.
bool isWebEngineStartupNote(const QString& message)
{
    return message.contains("is neither a QObject") || message.contains("Sandboxing disabled by user.")
        || message.contains("No suitable graphics backend found");
}

TEST(APIPageViewTest, PageAndExplorerLoadOffscreenWithoutWarnings)
{
    ASSERT_TRUE(webEngineSetUp);
    Keychain::useBackend(Keychain::KeychainBackend::memory);
    const QDir scratch(wendle::test::scratchDir());
    DefaultsStore store(scratch.filePath("defaults.sqlite"));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    store.setInteger("apiServerPort", port);
    scratch.mkpath("resources/Scalar");
    QFile script(scratch.filePath("resources/Scalar/scalar.standalone.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("document.title = 'explorer ran';");
    script.close();

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIServerCoordinator coordinator(APIServerCoordinator::Dependencies{
        &store, APIServiceSet{&transcription, &speech, &catalog, &player}, &APIBearerToken::shared(),
        scratch.filePath("resources"), "1.0", {}});
    APIViews views(APIPageServices{&store, &coordinator, [] { return APIBearerToken::shared().current(); },
                                   [] { return APIBearerToken::shared().regenerate(); }, [](const QString&) {},
                                   [](const QUrl&) {}},
                   true);
    ThemePalette palette;
    QObject app;
    QQmlEngine engine;
    registerShellViews(engine.rootContext(), &app, nullptr, &palette);
    views.registerIn(engine.rootContext());

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/InlineAPISettings.qml"));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(page);
    QQuickWindow window;
    window.resize(1000, 1400);
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1000, 1400));
    window.show();

    // The page applied the settings; the explorer loaded the reference page.
    EXPECT_TRUE(waitUntil([&] { return coordinator.isRunning(); }));
    QObject* explorer = page->findChild<QObject*>("apiExplorer");
    ASSERT_TRUE(explorer);
    QObject* web = explorer->findChild<QObject*>("apiExplorerWeb");
    ASSERT_TRUE(web);
    const QString docs = QStringLiteral("http://127.0.0.1:%1/docs").arg(port);
    EXPECT_TRUE(waitUntil([&] { return web->property("url").toUrl() == QUrl(docs); }));
    EXPECT_TRUE(waitUntil([&] { return web->property("title").toString() == "explorer ran"; }, std::chrono::seconds(30)))
        << web->property("title").toString().toStdString();
    const QString key = explorer->property("loadedKey").toString();
    EXPECT_TRUE(key.startsWith(docs + "#"));

    QObject* model = page->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    model->setProperty("agentIndex", 1);
    EXPECT_EQ(explorer->property("loadedKey").toString(), key);
    QMetaObject::invokeMethod(model, "regenerateToken");
    EXPECT_NE(explorer->property("loadedKey").toString(), key);
    EXPECT_TRUE(explorer->property("loadedKey").toString().endsWith(APIBearerToken::shared().current()));

    page.reset();
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    qInstallMessageHandler(previous);
    QStringList unexpected;
    for (const QString& warning : std::as_const(warnings)) {
        if (!isWebEngineStartupNote(warning))
            unexpected << warning;
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join('\n').toStdString();
}

}  // namespace
