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

// How long a load of the page may take: the fetched explorer is megabytes of
// script, which the web engine takes most of a minute to run on a loaded
// machine.
constexpr std::chrono::seconds pageLoadLimit(120);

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

// The API page over a running coordinator whose resource folder the test fills.
class APIPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(webEngineSetUp);
        Keychain::useBackend(Keychain::KeychainBackend::memory);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        store.setInteger("apiServerPort", port);
        scratch.mkpath("resources/Scalar");
        registerShellViews(engine.rootContext(), &app, nullptr, &palette);
        views.registerIn(engine.rootContext());
        warnings.clear();
        previous = qInstallMessageHandler(collect);
    }

    void TearDown() override
    {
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

    void writeExplorerScript(const QByteArray& text)
    {
        QFile script(scratch.filePath("resources/Scalar/scalar.standalone.js"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text);
    }

    // Serves the explorer script this build fetched; false when there is none.
    bool serveFetchedExplorer()
    {
        QFile fetched(QStringLiteral(WENDLE_EXPLORER_SCRIPT));
        if (!fetched.open(QIODevice::ReadOnly))
            return false;
        writeExplorerScript(fetched.readAll());
        return true;
    }

    // The page's size beside the sidebar in an 800x600 window.
    static constexpr QSizeF smallWindowPage{580, 560};

    // Shows the page; returns its explorer's web view once it has loaded the reference page.
    QObject* showPage(const QSizeF& size = QSizeF(1000, 1400))
    {
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/InlineAPISettings.qml"));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        page.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!page)
            return nullptr;
        window.resize(size.toSize());
        page->setParentItem(window.contentItem());
        page->setSize(size);
        window.show();
        // The page applied the settings; the explorer loaded the reference page.
        EXPECT_TRUE(waitUntil([&] { return coordinator.isRunning(); }));
        explorer = page->findChild<QObject*>("apiExplorer");
        if (!explorer)
            return nullptr;
        QObject* web = explorer->findChild<QObject*>("apiExplorerWeb");
        if (!web)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return web->property("url").toUrl() == QUrl(docs()); }, pageLoadLimit));
        return web;
    }

    QString docs() const { return QStringLiteral("http://127.0.0.1:%1/docs").arg(port); }

    static bool waitForTitle(QObject* web, const QString& title)
    {
        return waitUntil([&] { return web->property("title").toString() == title; }, pageLoadLimit);
    }

    // Runs `expression` in the page until it gives `expected` (the page's
    // title carries the answer back). The page starts again when the token or
    // the appearance changes, and a probe sent meanwhile may reach the new
    // document before its body is parsed: `expression` is asked only of a
    // document that has finished loading, in a view that is not loading.
    static bool waitForPage(QObject* web, const QString& expression, const QString& expected)
    {
        const QString probe =
            QStringLiteral("if (document.readyState === 'complete') document.title = String(%1);").arg(expression);
        return waitUntil(
            [&] {
                if (web->property("loading").toBool())
                    return false;
                QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, probe));
                waitUntil([] { return false; }, std::chrono::milliseconds(200));
                return web->property("title").toString() == expected;
            },
            pageLoadLimit);
    }

    const QDir scratch{wendle::test::scratchDir()};
    DefaultsStore store{scratch.filePath("defaults.sqlite")};
    quint16 port = 0;
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIServerCoordinator coordinator{APIServerCoordinator::Dependencies{
        &store, APIServiceSet{&transcription, &speech, &catalog, &player}, &APIBearerToken::shared(),
        scratch.filePath("resources"), "1.0", {}}};
    APIViews views{APIPageServices{&store, &coordinator, [] { return APIBearerToken::shared().known(); },
                                   [] { return APIBearerToken::shared().regenerate(); }, [](const QString&) {},
                                   [](const QUrl&) {}, [] { return APIBearerToken::shared().keeping(); },
                                   [] { APIBearerToken::shared().keep(); }},
                   true};
    ThemePalette palette;
    QObject app;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
    QObject* explorer = nullptr;
    QtMessageHandler previous = nullptr;
};

TEST_F(APIPageViewTest, PageAndExplorerLoadOffscreenWithoutWarnings)
{
    writeExplorerScript("document.title = 'explorer ran';");
    QObject* web = showPage();
    ASSERT_TRUE(web);
    EXPECT_TRUE(waitForTitle(web, "explorer ran")) << web->property("title").toString().toStdString();
    const QString key = explorer->property("loadedKey").toString();
    EXPECT_TRUE(key.startsWith(docs() + "#"));

    QObject* model = page->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    model->setProperty("agentIndex", 1);
    EXPECT_EQ(explorer->property("loadedKey").toString(), key);
    QMetaObject::invokeMethod(model, "regenerateToken");
    EXPECT_NE(explorer->property("loadedKey").toString(), key);
    EXPECT_TRUE(explorer->property("loadedKey").toString().contains(APIBearerToken::shared().current()));
}

// The explorer is set up in the app's appearance, and again when it changes,
// without the explorer's own tools for its hosted services.
TEST_F(APIPageViewTest, TheExplorerIsSetUpInTheAppsAppearanceWithoutHostedServices)
{
    writeExplorerScript("var c = JSON.parse(document.getElementById('api-reference').dataset.configuration);"
                        "document.title = [c.darkMode, c.forceDarkModeState, c.showDeveloperTools,"
                        " c.agent && c.agent.disabled, c.withDefaultFonts,"
                        " getComputedStyle(document.documentElement).backgroundColor].join(' ');");
    QObject* web = showPage();
    ASSERT_TRUE(web);
    EXPECT_TRUE(waitForTitle(web, "true dark never true false rgb(15, 15, 15)"))
        << web->property("title").toString().toStdString();
    palette.setDark(false);
    EXPECT_TRUE(waitForTitle(web, "false light never true false rgb(255, 255, 255)"))
        << web->property("title").toString().toStdString();
    palette.setDark(true);
    EXPECT_TRUE(waitForTitle(web, "true dark never true false rgb(15, 15, 15)"))
        << web->property("title").toString().toStdString();
}

// The explorer this build fetched, drawn on the page: it follows the
// appearance and shows none of its hosted service's tools.
TEST_F(APIPageViewTest, TheFetchedExplorerDrawsInTheAppsAppearanceWithoutHostedServices)
{
    if (!serveFetchedExplorer())
        GTEST_SKIP() << "the explorer script was not fetched (scripts/fetch-web-assets, which needs the network)";
    QObject* web = showPage();
    ASSERT_TRUE(web);
    const QString drawn = QStringLiteral("document.body.innerText.includes('Wendle Local API')");
    ASSERT_TRUE(waitForPage(web, drawn, "true")) << web->property("title").toString().toStdString();
    for (const char* hosted : {"Developer Tools", "Deploy", "Generate SDK", "Ask AI"})
        EXPECT_TRUE(waitForPage(web, QStringLiteral("document.body.innerText.includes('%1')").arg(hosted), "false"))
            << hosted;
    const QString mode = QStringLiteral("document.body.classList.contains('dark-mode') ? 'dark' : "
                                        "document.body.classList.contains('light-mode') ? 'light' : 'none'");
    EXPECT_TRUE(waitForPage(web, mode, "dark")) << web->property("title").toString().toStdString();
    palette.setDark(false);
    EXPECT_TRUE(waitForPage(web, QStringLiteral("(%1) && (%2)").arg(drawn, mode), "light"))
        << web->property("title").toString().toStdString();
}

// The explorer this build fetched, at the width the page has beside the
// sidebar in an 800x600 window: the client tabs of "Client Libraries" each
// keep to their own place, none drawn over another.
TEST_F(APIPageViewTest, TheFetchedExplorersClientTabsFitThePageInTheSmallWindow)
{
    if (!serveFetchedExplorer())
        GTEST_SKIP() << "the explorer script was not fetched (scripts/fetch-web-assets, which needs the network)";
    QObject* web = showPage(smallWindowPage);
    ASSERT_TRUE(web);
    // Each tab's box with what it draws (icon and label, which may spill out
    // of a tab squeezed narrower than its text); "fits" when no two of them
    // meet and none reaches past the row that holds them (which cuts off
    // what does), else the first fault found.
    const QString clash = QStringLiteral(
        "(function () {"
        "  var list = document.querySelector('.client-libraries-list');"
        "  if (!list) return 'no client tabs';"
        "  var drawn = function (tab) {"
        "    var box = tab.getBoundingClientRect();"
        "    var r = { left: box.left, right: box.right, top: box.top, bottom: box.bottom };"
        "    tab.querySelectorAll('*').forEach(function (part) {"
        "      var b = part.getBoundingClientRect();"
        "      if (b.width > 0) { r.left = Math.min(r.left, b.left); r.right = Math.max(r.right, b.right); }"
        "    });"
        "    return r;"
        "  };"
        "  var tabs = Array.prototype.filter.call(list.querySelectorAll('.client-libraries'),"
        "    function (t) { return t.getBoundingClientRect().width > 0; });"
        "  if (tabs.length < 2) return 'only ' + tabs.length + ' client tab';"
        "  var boxes = tabs.map(drawn);"
        "  var name = function (i) { return tabs[i].textContent.trim(); };"
        "  var room = list.getBoundingClientRect();"
        "  for (var i = 0; i < boxes.length; ++i) {"
        "    if (boxes[i].left < room.left - 0.5 || boxes[i].right > room.right + 0.5)"
        "      return name(i) + ' leaves its row (' + Math.round(boxes[i].left) + '..' + Math.round(boxes[i].right)"
        "        + ' in ' + Math.round(room.left) + '..' + Math.round(room.right) + ')';"
        "    for (var j = i + 1; j < boxes.length; ++j) {"
        "      var a = boxes[i], b = boxes[j];"
        "      if (Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5"
        "          && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5)"
        "        return name(i) + ' overlaps ' + name(j);"
        "    }"
        "  }"
        "  return 'fits';"
        "})()");
    EXPECT_TRUE(waitForPage(web, clash, "fits")) << web->property("title").toString().toStdString();
}

// The explorer this build fetched, at the width the page has beside the
// sidebar in an 800x600 window: the server's address and "Authentication
// Required" are each shown whole or cut with an ellipsis where their box
// ends, never sliced off mid-letter at a box's edge.
TEST_F(APIPageViewTest, TheFetchedExplorersAddressAndAuthenticationLineAreWholeOrElidedInTheSmallWindow)
{
    if (!serveFetchedExplorer())
        GTEST_SKIP() << "the explorer script was not fetched (scripts/fetch-web-assets, which needs the network)";
    QObject* web = showPage(smallWindowPage);
    ASSERT_TRUE(web);
    // The innermost elements that show a wanted text, blanks aside (the
    // explorer draws "Authentication" and "Required" apart), each text in
    // them "cut by" the first box around it that clips it without an
    // ellipsis of its own (the ellipsis shows only on the block that holds
    // the text and clips it); "whole or elided" when none is; "no ..." while
    // a text is not drawn yet. The code samples scroll sideways by design and
    // are left out.
    const QString verdict = QStringLiteral(
        "(function () {"
        "  var wanted = [location.origin, 'authentication required'];"
        "  var words = function (e) { return e.textContent.replace(/\\s+/g, '').toLowerCase(); };"
        "  var name = function (e) {"
        "    return e.tagName.toLowerCase() + (e.className && e.className.baseVal === undefined"
        "      ? '.' + String(e.className).trim().split(/\\s+/).join('.') : '');"
        "  };"
        "  var faults = [];"
        "  for (var w = 0; w < wanted.length; ++w) {"
        "    var text = wanted[w].replace(/\\s+/g, '').toLowerCase();"
        "    var holders = Array.prototype.filter.call(document.body.querySelectorAll('*'), function (e) {"
        "      return words(e).indexOf(text) >= 0 && e.getClientRects().length > 0 && !e.closest('pre, code')"
        "        && !Array.prototype.some.call(e.children, function (c) { return words(c).indexOf(text) >= 0; });"
        "    });"
        "    if (!holders.length) return 'no ' + wanted[w];"
        "    holders.forEach(function (holder) {"
        "      var walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);"
        "      for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
        "        if (!node.nodeValue.trim()) continue;"
        "        var range = document.createRange();"
        "        range.selectNodeContents(node);"
        "        var r = range.getBoundingClientRect();"
        "        if (r.width <= 0 || r.height <= 0) continue;"
        "        var block = node.parentElement;"
        "        while (block.parentElement && getComputedStyle(block).display.indexOf('inline') === 0)"
        "          block = block.parentElement;"
        "        var said = '\"' + node.nodeValue.trim() + '\" of ' + wanted[w] + ' (' + Math.round(r.left) + '..'"
        "          + Math.round(r.right) + ')';"
        "        if (r.right > window.innerWidth + 0.5)"
        "          faults.push(said + ' cut by the window at ' + window.innerWidth);"
        "        for (var a = node.parentElement; a && a !== document.documentElement; a = a.parentElement) {"
        "          var style = getComputedStyle(a);"
        "          if (style.overflowX === 'visible') continue;"
        "          var box = a.getBoundingClientRect();"
        "          if (r.right <= box.right + 0.5 && r.left >= box.left - 0.5) continue;"
        "          if (a !== block || style.textOverflow !== 'ellipsis')"
        "            faults.push(said + ' cut by ' + name(a) + ' (' + Math.round(box.left) + '..'"
        "              + Math.round(box.right) + ')');"
        "          break;"
        "        }"
        "      }"
        "    });"
        "  }"
        "  return faults.length ? faults.join('; ') : 'whole or elided';"
        "})()");
    EXPECT_TRUE(waitForPage(web, verdict, "whole or elided")) << web->property("title").toString().toStdString();
}

// An installation without the explorer script: the page says what is missing
// instead of staying blank.
TEST_F(APIPageViewTest, WithoutTheExplorerScriptThePageSaysItIsMissing)
{
    QObject* web = showPage();
    ASSERT_TRUE(web);
    EXPECT_TRUE(waitForTitle(web, "Wendle API: reference unavailable"))
        << web->property("title").toString().toStdString();
}

}  // namespace
