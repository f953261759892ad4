// The transcriptions page on the offscreen platform: files dropped on its
// window run through the real queue (a scripted recogniser, and the Whisper
// engine with a generated model fetched from a fake hub) and show their
// transcript; a dropped text file shows the queue's refusal.
#include "FakeHttpServer.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/WhisperSetup.h"
#include "transcribe/ui/TranscribeFixture.h"
#include "transcribe/ui/TranscribeViewModel.h"
#include "transcribe/ui/TranscribeViews.h"
#include "ui/main/MainWindowNavigation.h"

#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

using wendle::test::waitUntil;

namespace {

// Fixture whose page runs over the fixture's state and service with the scripted recogniser;
// state, service, recogniser and root come from TranscribeFixture.
class PageWindow : public TranscribeFixture {
protected:
    void SetUp() override
    {
        TranscribeFixture::SetUp();
        showPage(recogniser);
    }

    // The page in a window of its own over `service`, whose recogniser is `models`.
    void showPage(const ModelManaging& models)
    {
        // Context objects are registered before setSource because the page resolves them when it
        // loads. Each call replaces any navigation, view and views made by an earlier call.
        navigation = std::make_unique<MainWindowNavigation>(*state);
        view = std::make_unique<QQuickView>();
        registerShellViews(view->engine()->rootContext(), &app, navigation.get(), &palette);
        // The metadata callback returns an empty MediaMetadata at once for any path.
        views = std::make_unique<TranscribeViews>(
            *state, *service, &models, [](QString) -> QCoro::Task<MediaMetadata> { co_return MediaMetadata{}; },
            TranscribeViewModel::AnalyticsCapture(), nullptr);
        views->registerIn(view->engine()->rootContext());
        // The root item fills a 900 by 600 window, whose centre (450, 300) is where drop aims.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 600);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/TranscriptionsPage.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
        // The view model the tests read comes from the root item's model property; a failed cast
        // fails the set-up.
        page = qobject_cast<TranscribeViewModel*>(view->rootObject()->property("model").value<QObject*>());
        ASSERT_TRUE(page);
    }

    void TearDown() override
    {
        // The window and its QML go before the views registered into its context, and both go
        // before the fixture's state and service.
        view.reset();
        views.reset();
        TranscribeFixture::TearDown();
    }

    // Replays a drag of one local file: enter, move, then drop, all at the window centre.
    // sendEvent delivers them synchronously, so the stack-held QMimeData outlives every event.
    void drop(const QString& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(450, 300);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
    }

    // Whether a visible item of the page shows this text.
    bool showsText(const QString& needle) const
    {
        // Walks the item tree depth first. An invisible item hides its whole subtree. An item with
        // no text property reads as an empty string, so it matches only an empty needle.
        std::function<bool(QQuickItem*)> search = [&](QQuickItem* item) {
            if (!item->isVisible())
                return false;
            if (item->property("text").toString().contains(needle))
                return true;
            for (QQuickItem* child : item->childItems())
                if (search(child))
                    return true;
            return false;
        };
        return search(view->contentItem());  // popups live in the window's overlay
    }

    // QObject passed to registerShellViews along with navigation and palette; as fields, all three
    // live as long as the view.
    QObject app;
    ThemePalette palette;
    std::unique_ptr<MainWindowNavigation> navigation;
    std::unique_ptr<TranscribeViews> views;
    std::unique_ptr<QQuickView> view;
    // Not owned; it is taken from the QML tree and is valid only while view lives.
    TranscribeViewModel* page = nullptr;
};

// The same page over the Whisper engine, its model fetched from the hub.
class WhisperPageWindow : public PageWindow {
protected:
    // Calls TranscribeFixture::SetUp rather than PageWindow::SetUp, so the page is shown only
    // once, over Whisper. The hub serves a generated model, the manager fetches and loads it, a
    // new service replaces the fixture's, and only then is the page built.
    void SetUp() override
    {
        TranscribeFixture::SetUp();
        wendle::test::FakeResponse model;
        model.contentType = "application/octet-stream";
        model.body = wendle::test::generatedTinyModel();
        hub.route("GET", QString::fromLatin1(wendle::test::kTinyHubPath), {model});
        // The manager fetches from the fake hub and keeps models under root; stored is a field so
        // it outlives the manager.
        whisper = wendle::test::makeWhisperManager(hub.baseUrl().toString(), QDir(root).filePath("Models"), stored);
        const auto loaded = wendle::test::runToEnd([](ModelManaging& m) -> QCoro::Task<bool> {
            co_await m.loadModel(QStringLiteral("whisper-tiny.en"), {});
            co_return true;
        }(*whisper));
        // If loading fails, errorText says why in the failure message.
        ASSERT_TRUE(loaded.value) << loaded.errorText().toStdString();
        FileTranscriptionDependencies deps;
        deps.models = whisper.get();
        deps.loadKey = [](CanonicalProvider) { return std::optional<QString>(); };
        service = std::make_unique<FileTranscriptionService>(std::move(deps));
        // The replacement service is wired to the state before showPage, so the page is built over
        // it.
        service->setup(state.get());
        showPage(*whisper);
    }

    void TearDown() override
    {
        // The page and fixture go first, then whisper, which deps.models pointed the service at.
        PageWindow::TearDown();
        whisper.reset();
    }

    wendle::test::FakeHttpServer hub;
    QVariantMap stored;
    std::unique_ptr<ModelManaging> whisper;
};

}  // namespace

// With the scripted recogniser the finished transcript contains "words at 0". The new entry
// becomes the page's selection, and the drag-over flag is clear after the drop.
TEST_F(PageWindow, DroppedWavRunsToCompletionAndShowsItsTranscript)
{
    EXPECT_TRUE(showsText(QStringLiteral("No transcriptions yet")));
    drop(wendle::test::makeSpeechMedia(QStringLiteral("speech.wav")));
    // A dropped file is probed on a worker before it joins the list.
    ASSERT_TRUE(waitUntil([&] { return state->fileTranscriptions().size() == 1; }));
    const QUuid id = state->fileTranscriptions().first().id;
    EXPECT_EQ(page->selectedId(), text(id));
    ASSERT_TRUE(waitUntil([&] { return state->fileTranscriptions().first().status.is<FileTranscriptionStatus::Completed>(); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return showsText(QStringLiteral("words at 0")); }));
    EXPECT_FALSE(page->isDragOver());
}

TEST_F(WhisperPageWindow, DroppedWavIsTranscribedByTheEngineAndShown)
{
    drop(wendle::test::makeSpeechMedia(QStringLiteral("speech.wav")));
    // A dropped file is probed on a worker before it joins the list.
    ASSERT_TRUE(waitUntil([&] { return state->fileTranscriptions().size() == 1; }));
    // The real engine gets 120 seconds, four times the scripted case's limit.
    ASSERT_TRUE(waitUntil([&] { return state->fileTranscriptions().first().status.is<FileTranscriptionStatus::Completed>(); },
                          std::chrono::seconds(120)));
    const FileTranscriptionEntry done = state->fileTranscriptions().first();
    // Both checks guard the search below, because an empty needle would match any visible item
    // with a text property.
    ASSERT_FALSE(done.segments.isEmpty());
    ASSERT_FALSE(done.segments.first().text.trimmed().isEmpty());
    // The detail view shows what the engine wrote, in the paragraphs of the plain view.
    EXPECT_TRUE(waitUntil([&] { return showsText(done.segments.first().text.trimmed()); }))
        << done.segments.first().text.toStdString();
}

// A text file is refused: an alert shows, nothing joins the list, and the message starts with the
// file name and a colon.
TEST_F(PageWindow, DroppedTextFileShowsTheRefusal)
{
    const QString notes = QDir(root).filePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio\n");
    file.close();
    drop(notes);
    ASSERT_TRUE(waitUntil([&] { return page->alertShown(); }));
    EXPECT_TRUE(state->fileTranscriptions().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return showsText(QStringLiteral("notes.txt: ")); }));
}

// The chip lists of the summary cards wrap as a paragraph wraps words.
TEST(SummaryFlow, WrapsOnlyWhatPassesTheWidth)
{
    // Width 200 and spacing 8: 60-wide items sit at x 0, 68 and 136. A fourth would end at 264, so
    // it wraps to y 28 (height 20 plus spacing), giving a height of 48. Two 96s end exactly at 200
    // and stay on one row, and a 260 item still starts the first row.
    const struct {
        const char* name;
        QList<int> widths;
        QList<QPoint> positions;
        int height;
    } cases[] = {
        {"four of 60", {60, 60, 60, 60}, {{0, 0}, {68, 0}, {136, 0}, {0, 28}}, 48},
        {"ending exactly at the edge", {96, 96}, {{0, 0}, {104, 0}}, 20},
        {"wider than the row", {260, 40}, {{0, 0}, {0, 28}}, 48},
        {"none", {}, {}, 0},
    };
    QQmlEngine engine;
    QQuickWindow window;  // the flow lays out when the window polishes it
    window.resize(400, 300);
    window.show();
    for (const auto& c : cases) {
        QQmlComponent component(&engine);
        // The Repeater makes one Rectangle per width as a child of the Flow, beside the Repeater
        // itself.
        component.setData("import QtQuick\nFlow { width: 200; spacing: 8; property var widths: []\n"
                          "Repeater { model: parent.widths; Rectangle { required property int modelData; width: modelData; height: 20 } } }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* flow = qobject_cast<QQuickItem*>(object.get());
        flow->setParentItem(window.contentItem());
        QVariantList widths;
        for (int w : c.widths)
            widths.append(w);
        flow->setProperty("widths", widths);
        QList<QQuickItem*> items;
        // Collects the children, skipping the Repeater, until there is one per width.
        ASSERT_TRUE(waitUntil([&] {
            items.clear();
            for (QQuickItem* child : flow->childItems())
                if (child->metaObject()->className() != QByteArray("QQuickRepeater"))
                    items.append(child);
            return items.size() == c.widths.size();
        })) << c.name;
        // Waits for the layout pass to move the last item off the origin; in every case that has
        // items, the last one ends up elsewhere.
        ASSERT_TRUE(waitUntil([&] { return items.isEmpty() || items.last()->x() != 0 || items.last()->y() != 0; })) << c.name;
        for (qsizetype i = 0; i < items.size(); ++i)
            EXPECT_EQ(QPoint(int(items[i]->x()), int(items[i]->y())), c.positions[i]) << c.name << " item " << i;
        EXPECT_EQ(int(flow->implicitHeight()), c.height) << c.name;
        // The Flow's own width stays 200; only its implicit height follows its rows.
        EXPECT_EQ(int(flow->width()), 200) << c.name;
    }
}
