/*
 * Loads each QML file of the app module on top of the fixture and checks it for warnings, layout
 * rules, icons and object lifetimes. A plain message handler gathers every message above info
 * level into a global list. A test installs the handler, drives a view through its states with
 * view models or AppState, and runs the event loop briefly. It then puts the previous handler back
 * and requires the list to be empty. LiveObjects hooks Qt's object creation and destruction, so
 * PageLifetimeTest can count the view models still alive after it navigates the main window.
 */
#include "QmlViewsFixture.h"

#include "transcribe/ui/AnalysisCards.h"

#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <mutex>
#include <unordered_set>

// Qt's hooks for tools that follow every object's life (QtCore exports them).
extern quintptr qtHookData[];

// Imports the statically linked module, so its files resolve under qrc:/qt/qml/Wendle/.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// The list is global because a QtMessageHandler is a plain function pointer and cannot capture
// state.
QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings, critical and fatal messages are kept; debug and info messages are dropped.
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings << message;
}

using QmlViewsTest = QmlViewsFixture;

TEST_F(QmlViewsTest, EveryViewLoadsWithoutAWarning)
{
    // WENDLE_QML_FILES is a single '|'-separated string of paths, and SkipEmptyParts drops empty
    // pieces such as one after a trailing separator. Only each file name is used, and the file is
    // loaded from the module's qrc prefix.
    const QStringList files = QString::fromUtf8(WENDLE_QML_FILES).split('|', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    QStringList engineWarnings;
    // Engine warnings arrive through this signal, separately from the message handler, so both are
    // checked.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    for (const QString& path : files) {
        const QString file = QFileInfo(path).fileName();
        SCOPED_TRACE(file.toStdString());
        collectedWarnings.clear();
        engineWarnings.clear();
        // The handler is swapped in per file and put back on every path, including the early
        // continue, so it never stays installed past one view.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);

        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/" + file));
        if (component.isError()) {
            // Creating from a component that did not compile crashes Qt 6.4.
            qInstallMessageHandler(previous);
            ADD_FAILURE() << component.errorString().toStdString();
            continue;
        }
        std::unique_ptr<QObject> view(component.createWithInitialProperties(propertiesFor(file)));
        // Let bindings, layouts and deferred work settle before judging.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));

        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
        EXPECT_TRUE(engineWarnings.isEmpty()) << engineWarnings.join('\n').toStdString();
    }
}

// Every item a view made, shown or not: the items placed in it and the
// objects it owns (popups keep their content outside the item tree).
QList<QQuickItem*> itemsMadeBy(QObject& view)
{
    // findChildren finds items in the object tree, including popup content. Walking childItems
    // adds visual children that are not in that tree. The contains check keeps duplicates out and
    // keeps any item from being walked twice. The root item itself is walked but not returned.
    QList<QQuickItem*> items = view.findChildren<QQuickItem*>();
    QList<QQuickItem*> pending;
    if (auto* root = qobject_cast<QQuickItem*>(&view))
        pending << root;
    pending << items;
    while (!pending.isEmpty()) {
        // takeLast makes the walk depth first.
        QQuickItem* item = pending.takeLast();
        for (QQuickItem* child : item->childItems()) {
            if (!items.contains(child)) {
                items << child;
                pending << child;
            }
        }
    }
    return items;
}

// On Qt 6.4 a layout whose Repeater changes its model while the layout
// arranges itself reads the freed delegates and crashes the app under a real
// window system (offscreen it goes unnoticed), so repeated items never sit
// directly in a layout. Nor do lists sit in a bare Column or Grid that a
// layout sizes: such a positioner has no size until its rows have one, the
// layout gives none to a child without one, and rows that take their width
// from it end up zero wide, stacked on one another. Lists go through
// RepeatedRows; a Row or Flow of items that keep their own widths is fine.
TEST_F(QmlViewsTest, NoRepeaterIsPlacedDirectlyInALayout)
{
    const QStringList files = QString::fromUtf8(WENDLE_QML_FILES).split('|', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    int repeaters = 0;
    int lists = 0;
    for (const QString& path : files) {
        const QString file = QFileInfo(path).fileName();
        SCOPED_TRACE(file.toStdString());
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/" + file));
        // Creating from a component that did not compile crashes Qt 6.4 (the
        // test above reports it).
        if (component.isError())
            continue;
        const std::unique_ptr<QObject> view(component.createWithInitialProperties(propertiesFor(file)));
        if (!view)
            continue;
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        for (QQuickItem* item : itemsMadeBy(*view)) {
            // The test matches by class name, so any type derived from these classes counts too.
            if (!item->inherits("QQuickRepeater"))
                continue;
            ++repeaters;
            const QQuickItem* parent = item->parentItem();
            // A Repeater without a parent item has no layout to sit in, so it is skipped.
            if (!parent)
                continue;
            EXPECT_FALSE(parent->inherits("QQuickLayout"))
                << "a Repeater (model " << item->property("model").typeName() << ", " << item->property("count").toInt()
                << " items) sits directly in a " << parent->metaObject()->className();
            // A view whose root is a RepeatedRows derives from its QML type.
            bool repeatedRows = false;
            // The walk goes up the type chain, so a QML type derived from RepeatedRows is
            // recognised by the name of its ancestor.
            for (const QMetaObject* type = parent->metaObject(); type && !repeatedRows; type = type->superClass())
                repeatedRows = QByteArray(type->className()).startsWith("RepeatedRows");
            lists += repeatedRows ? 1 : 0;
            // The parent is sized by a layout when its own parent item is a layout.
            const bool sizedByLayout = parent->parentItem() && parent->parentItem()->inherits("QQuickLayout");
            // The check fails only when all three hold: the parent is sized by a layout, it is not
            // a RepeatedRows, and it is a Column or Grid. A Row or Flow passes.
            EXPECT_FALSE(sizedByLayout && !repeatedRows && (parent->inherits("QQuickColumn") || parent->inherits("QQuickGrid")))
                << "a Repeater (model " << item->property("model").typeName() << ") sits in a bare "
                << parent->metaObject()->className() << " inside a " << parent->parentItem()->metaObject()->className();
        }
    }
    // The walk saw the app's repeated rows, not an empty tree.
    EXPECT_GT(repeaters, 20);
    // These lower bounds fail the test if the walk found almost nothing. Otherwise a walk that saw
    // nothing would pass every check.
    EXPECT_GT(lists, 10);
}

TEST_F(QmlViewsTest, TranscriptionDetailViewFollowsEveryStatusWithoutAWarning)
{
    // One value of each status, so every screen the detail view can show is created at least once.
    const FileTranscriptionStatus statuses[] = {
        {FileTranscriptionStatus::Queued{}},      {FileTranscriptionStatus::Downloading{0.3}},
        {FileTranscriptionStatus::Processing{0.5}}, {FileTranscriptionStatus::Diarizing{}},
        {FileTranscriptionStatus::Analyzing{}},   {FileTranscriptionStatus::Failed{QStringLiteral("The file is damaged.")}},
        {FileTranscriptionStatus::Completed{}},
    };
    collectedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/TranscriptionDetailView.qml"));
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{"detail", QVariant::fromValue<QObject*>(transcriptionDetail.get())}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    for (const auto& status : statuses) {
        // The first entry is the one the detail model was created for in the fixture, so each
        // change reaches the shown view.
        appState->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = status; });
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Every way of showing a completed transcript, editors open.
    for (const char* mode : {"timestamps", "plain"}) {
        transcriptionDetail->setDetailTab(QStringLiteral("transcript"));
        transcriptionDetail->setViewMode(QLatin1String(mode));
        transcriptionDetail->startEdit();
        // The first segment's id is passed without braces.
        transcriptionDetail->startSegmentEdit(appState->fileTranscriptions().first().segments.first().id.toString(QUuid::WithoutBraces));
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    transcriptionDetail->setDetailTab(QStringLiteral("summary"));
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

}  // namespace

namespace {

// The symbol file a SymbolIcon of `name` draws; empty when it draws nothing.
QString symbolFile(QQmlEngine& engine, const QString& name)
{
    // Creates a SymbolIcon for `name` and reads the `name` of its first child item. It returns
    // empty when the result is not an item or has no children.
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/SymbolIcon.qml"));
    std::unique_ptr<QObject> icon(component.createWithInitialProperties({{"name", name}}));
    auto* item = qobject_cast<QQuickItem*>(icon.get());
    if (!item || item->childItems().isEmpty())
        return {};
    return item->childItems().first()->property("name").toString();
}

// Every symbol the detail page asks for is one the app ships: the status
// screens', the chips' and the analysis cards' headers; and the waiting and
// failed screens draw theirs.
TEST_F(QmlViewsTest, TheDetailPageDrawsASymbolForEveryStatusChipAndCard)
{
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/TranscriptionDetailView.qml"));
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{"detail", QVariant::fromValue<QObject*>(transcriptionDetail.get())}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    auto* statusSymbol = view->findChild<QQuickItem*>("statusSymbol");
    ASSERT_TRUE(statusSymbol);

    // These statuses each show the status symbol. Completed is checked afterwards to show that it
    // hides the symbol.
    const FileTranscriptionStatus screens[] = {
        {FileTranscriptionStatus::Queued{}},      {FileTranscriptionStatus::Downloading{0.3}},
        {FileTranscriptionStatus::Diarizing{}},   {FileTranscriptionStatus::Analyzing{}},
        {FileTranscriptionStatus::Failed{QStringLiteral("The file is damaged.")}},
    };
    for (const auto& status : screens) {
        appState->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = status; });
        // No event loop runs between the change and these reads. The view model and the symbol's
        // bindings must already be up to date when modifyFileTranscriptions returns.
        const QString symbol = transcriptionDetail->statusIcon();
        SCOPED_TRACE(symbol.toStdString());
        ASSERT_FALSE(symbol.isEmpty());
        EXPECT_FALSE(symbolFile(engine, symbol).isEmpty()) << "no icon for the status symbol";
        EXPECT_TRUE(statusSymbol->isVisible());
        EXPECT_EQ(statusSymbol->property("name").toString(), symbol);
    }

    appState->modifyFileTranscriptions([](QList<FileTranscriptionEntry>& list) {
        list.first().status = {FileTranscriptionStatus::Completed{}};
    });
    EXPECT_FALSE(statusSymbol->isVisible());
    QStringList symbols;
    for (const QVariant& chip : transcriptionDetail->chips())
        symbols << chip.toMap().value("icon").toString();
    MediaAnalysis everything;
    everything.oneLiner = QStringLiteral("A talk.");
    // The chained assignment gives all five lists the same single entry, so every list-based card
    // is present.
    everything.keyPoints = everything.actionItems = everything.topics = everything.otherMedia =
        everything.keyQuotes = QStringList{QStringLiteral("One")};
    everything.people = QList<PersonMention>{{QStringLiteral("Ada"), std::nullopt}};
    everything.books = QList<BookMention>{{QStringLiteral("Dune"), std::nullopt}};
    everything.links = QList<LinkMention>{{QStringLiteral("Site"), std::nullopt}};
    // Cards are gathered for both profiles, because a profile can change which cards appear.
    for (const AnalysisProfile profile : {AnalysisProfile::General, AnalysisProfile::Podcast})
        for (const QVariant& card : AnalysisCards::cards(everything, profile))
            symbols << card.toMap().value("icon").toString();
    // The chips and both profiles' cards must give at least 12 symbols, so an empty gather cannot
    // pass the loop below.
    EXPECT_GE(symbols.size(), 12);
    for (const QString& symbol : symbols)
        EXPECT_FALSE(symbolFile(engine, symbol).isEmpty()) << "no icon for " << symbol.toStdString();
}

TEST_F(QmlViewsTest, MeetingsPageFollowsEveryStatusAndDialogWithoutAWarning)
{
    collectedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QQmlComponent pageComponent(&engine, QUrl("qrc:/qt/qml/Wendle/MeetingsPage.qml"));
    QQuickWindow window;
    window.resize(1060, 680);
    std::unique_ptr<QObject> pageView(pageComponent.create());
    ASSERT_TRUE(pageView) << pageComponent.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(pageView.get());
    ASSERT_TRUE(item);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1060, 680));
    window.show();
    // The page view has its own MeetingsPage, which differs from the fixture's meetingsPage, so
    // the meeting is selected again on it.
    auto* shownPage = qvariant_cast<MeetingsPage*>(pageView->property("model"));
    ASSERT_TRUE(shownPage);
    const QUuid id = appState->meetings().first().id;
    shownPage->selectMeeting(id.toString());

    const auto settle = [] { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20)); };
    // Sets the status and failure of the matching meeting. With no failure passed, the failure is
    // cleared.
    const auto setStatus = [this, id](MeetingStatus status, std::optional<QJsonObject> failure = std::nullopt) {
        appState->modifyMeetings([&](QList<MeetingEntry>& list) {
            for (MeetingEntry& m : list) {
                if (m.id == id) {
                    m.status = status;
                    m.failureUserError = failure;
                }
            }
        });
    };
    const MeetingStatus statuses[] = {
        {MeetingStatus::Recording{}},
        {MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{2, 5}}}},
        {MeetingStatus::Processing{ProcessingStep{ProcessingStep::Diarizing{}}}},
        {MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}}},
        {MeetingStatus::Failed{QStringLiteral("Transcription stopped.")}},
        {MeetingStatus::Completed{}},
    };
    for (const MeetingStatus& status : statuses) {
        setStatus(status);
        settle();
    }
    // Reusing the presenter's error gives the failed screen a full user-facing error to show.
    setStatus({MeetingStatus::Failed{QStringLiteral("x")}}, presenter->error()->toJson());
    settle();
    setStatus({MeetingStatus::Completed{}});
    for (const char* tab : {"transcript", "summary"}) {
        shownPage->setSelectedTab(QLatin1String(tab));
        settle();
    }
    // Each dialog is opened, allowed to show, and then cancelled, so that every dialog's contents
    // are built once.
    shownPage->detail()->rate(QStringLiteral("thumbsUp"));
    shownPage->beginRename(id.toString());
    settle();
    shownPage->cancelRename();
    shownPage->pressStartStop();
    settle();
    shownPage->cancelConsent();
    shownPage->requestDelete(id.toString());
    settle();
    shownPage->cancelDelete();
    appState->setIsMeetingDetectionEnabled(true);
    appState->setShowNotificationPermissionAlert(true);
    settle();
    shownPage->closeNotificationAlert();
    settle();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

TEST_F(QmlViewsTest, TheDownloadSheetAndTheModelsCardFollowTheirStatesWithoutAWarning)
{
    collectedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const auto settle = [] { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(40)); };
    QQuickWindow window;
    window.resize(900, 800);
    // Creates a view, puts it on the shown window at 700 wide, and returns its owner. The owner is
    // empty if creation failed.
    const auto place = [&](const char* file) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/") + QLatin1String(file)));
        std::unique_ptr<QObject> view(component.create());
        EXPECT_TRUE(view) << component.errorString().toStdString();
        if (auto* item = qobject_cast<QQuickItem*>(view.get())) {
            item->setParentItem(window.contentItem());
            item->setWidth(700);
        }
        return view;
    };
    window.show();

    // Picking a language no model can transcribe presents its sheet; Cancel closes it.
    const std::unique_ptr<QObject> general = place("GeneralSettingsCard.qml");
    ASSERT_TRUE(general);
    auto* generalModel = general->property("viewModel").value<QObject*>();
    // The view model is only reached as a QObject here, so its method is called by name.
    QMetaObject::invokeMethod(generalModel, "chooseLanguage", Q_ARG(QString, QStringLiteral("fr")));
    settle();
    auto* popup = general->findChild<QObject*>("downloadSheetPopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->property("visible").toBool());
    auto* sheet = popup->property("sheet").value<QObject*>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->property("rows").toList().isEmpty());
    QMetaObject::invokeMethod(sheet, "cancel");
    settle();
    EXPECT_FALSE(popup->property("visible").toBool());
    // Cancel clears the sheet's language as well as hiding the popup.
    EXPECT_TRUE(generalModel->property("downloadSheetLanguage").toString().isEmpty());

    // The model picker presents the same sheet for a language without a model.
    ModelPickerViewModel picker;
    QQmlComponent badgeComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/ModelLanguageBadge.qml")));
    const std::unique_ptr<QObject> badge(
        badgeComponent.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&picker)}}));
    ASSERT_TRUE(badge) << badgeComponent.errorString().toStdString();
    qobject_cast<QQuickItem*>(badge.get())->setParentItem(window.contentItem());
    picker.chooseLanguage(QStringLiteral("de"));
    settle();
    auto* pickerPopup = badge->findChild<QObject*>("downloadSheetPopup");
    ASSERT_TRUE(pickerPopup);
    EXPECT_TRUE(pickerPopup->property("visible").toBool());
    auto* pickerSheet = pickerPopup->property("sheet").value<QObject*>();
    ASSERT_TRUE(pickerSheet);
    EXPECT_EQ(pickerSheet->property("title").toString(), "Download a model for German");
    QMetaObject::invokeMethod(pickerSheet, "cancel");
    settle();
    EXPECT_FALSE(pickerPopup->property("visible").toBool());

    // Every row state of the Models card, the banner and the cloud confirmation.
    const std::unique_ptr<QObject> models = place("ModelSettingsCard.qml");
    ASSERT_TRUE(models);
    // The states set here cover downloaded, downloading at 0.5, loading, loaded and a cloud
    // provider with a key, so the card draws each kind of row.
    appState->setDownloadedModelIds({QStringLiteral("whisper-tiny.en"), QStringLiteral("deepgram-nova-3")});
    appState->modifyModelDownloadProgress([](QHash<QString, double>& p) { p.insert(QStringLiteral("whisper-small.en"), 0.5); });
    appState->setLoadingModelId(QStringLiteral("whisper-base.en"));
    appState->setLoadedModelId(QStringLiteral("whisper-tiny.en"));
    appState->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    settle();
    auto* modelsModel = models->property("viewModel").value<QObject*>();
    // Activating the cloud model asks for confirmation first, and the test checks that
    // confirmation is showing before it cancels.
    QMetaObject::invokeMethod(modelsModel, "activate", Q_ARG(QString, QStringLiteral("deepgram-nova-3")));
    settle();
    EXPECT_TRUE(modelsModel->property("confirmingCloudModel").toBool());
    QMetaObject::invokeMethod(modelsModel, "cancelCloudModel");
    settle();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

TEST_F(QmlViewsTest, SettingsPageShowsEveryTabWithoutAWarning)
{
    collectedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/SettingsPage.qml"));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto* model = page->property("viewModel").value<QObject*>();
    ASSERT_TRUE(model);
    for (const char* tab : {"Voice", "AI & Summaries", "Appearance", "About", "Speech"}) {
        model->setProperty("selectedTab", QString::fromUtf8(tab));
        // Each tab name must be accepted as it is; a rejected name would leave the previous tab
        // selected.
        EXPECT_EQ(model->property("selectedTab").toString(), QString::fromUtf8(tab));
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

// Every object made while it is installed, as long as it lives: the objects
// a page leaves behind are found wherever they hide (the QML collector holds
// those it owns outside any object tree).
class LiveObjects {
public:
    LiveObjects()
    {
        // std::exchange installs the hook and returns the previous value, which the destructor
        // puts back.
        m_previousAdd = std::exchange(qtHookData[addObjectHook], reinterpret_cast<quintptr>(&added));
        m_previousRemove = std::exchange(qtHookData[removeObjectHook], reinterpret_cast<quintptr>(&removed));
    }
    ~LiveObjects()
    {
        qtHookData[addObjectHook] = m_previousAdd;
        qtHookData[removeObjectHook] = m_previousRemove;
        const std::lock_guard lock(s_lock);
        // The set is static, so only one instance should be alive at a time. Clearing it here
        // keeps the next instance from inheriting entries.
        s_objects.clear();
    }

    // How many of this thread's live objects are of each of `classes`.
    QMap<QString, int> count(const QStringList& classes) const
    {
        QMap<QString, int> counts;
        const std::lock_guard lock(s_lock);
        for (QObject* object : s_objects) {
            if (object->thread() != QThread::currentThread())
                continue;
            const QString name = QString::fromLatin1(object->metaObject()->className());
            if (classes.contains(name))
                ++counts[name];
        }
        return counts;
    }

private:
    // These constants select the creation and destruction slots of Qt's hook table.
    static constexpr int addObjectHook = 3;
    static constexpr int removeObjectHook = 4;
    // Qt calls this for every QObject on any thread, so the set is guarded by the mutex.
    static void added(QObject* object)
    {
        const std::lock_guard lock(s_lock);
        s_objects.insert(object);
    }
    static void removed(QObject* object)
    {
        const std::lock_guard lock(s_lock);
        s_objects.erase(object);
    }

    quintptr m_previousAdd = 0;
    quintptr m_previousRemove = 0;
    // The members are static because the hooks are plain function pointers with no instance to
    // reach.
    static inline std::mutex s_lock;
    static inline std::unordered_set<QObject*> s_objects;
};

// The main window's content on an offscreen window, after onboarding, with
// every page the sidebar reaches.
class PageLifetimeTest : public QmlViewsTest {
protected:
    void SetUp() override
    {
        QmlViewsTest::SetUp();
        // With onboarding marked complete, the main window shows its pages instead of the
        // onboarding flow.
        appState->setHasCompletedOnboarding(true);
    }

    void showMainWindow()
    {
        window.resize(1060, 680);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/MainWindowView.qml")));
        // `content` owns the root item, and `window` is declared first, so the item is destroyed
        // before its window.
        content.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(content) << component.errorString().toStdString();
        content->setParentItem(window.contentItem());
        content->setSize(QSizeF(1060, 680));
        window.show();
    }

    // The view model of `className` the window's items own now, once there is one.
    QObject* shownModel(const char* className)
    {
        QObject* found = nullptr;
        wendle::test::waitUntil([&] {
            for (QObject* object : content->findChildren<QObject*>()) {
                if (object->inherits(className))
                    found = object;
            }
            return found != nullptr;
        });
        return found;
    }

    // Leaves for `page` and lets the page that was shown go.
    void visit(const QString& page)
    {
        navigation->setCurrentPage(page);
        settle();
    }
    // Runs the event loop for 30 ms, then delivers pending deferred deletions, so pages released
    // with deleteLater are actually gone.
    static void settle()
    {
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(30));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Garbage collection frees objects that JavaScript owns, and the settle afterwards completes
    // any deletions it queues.
    void collect()
    {
        engine.collectGarbage();
        settle();
    }

    QQuickWindow window;
    std::unique_ptr<QQuickItem> content;
};

TEST_F(PageLifetimeTest, LeavingAndReenteringEveryPageLeavesOnlyTheShownPagesModels)
{
    const QStringList pageModels{
        "HomeViewModel", "HistoryViewModel", "NotesPageModel", "TranscribeViewModel", "TranscriptionDetailViewModel",
        "MeetingsPage", "MeetingSummaryTab", "MeetingTranscriptTab", "ResearchPageModel", "APISettingsModel",
        "FeedbackPageModel", "SettingsPageModel", "GeneralSettingsModel", "AudioHistoryModel",
        "HotkeySettingsViewModel", "CloudSpeechSettingsModel", "ModelSettingsModel", "PersonalDictionaryViewModel",
        "SummarizationSettingsModel", "StorageSettingsModel", "DriveSettingsModel", "VoiceSettingsModel",
        "AppearanceSettingsModel", "UpdatesSettingsModel"};
    LiveObjects live;
    showMainWindow();
    // Five rounds of visits make a model that leaks on each visit show as extra copies.
    for (int round = 0; round < 5; ++round) {
        for (const QString& page : navigation->pages())
            visit(page);
        // Each tab of the settings builds its own cards.
        visit(QStringLiteral("settings"));
        QObject* settingsPage = shownModel("SettingsPageModel");
        ASSERT_TRUE(settingsPage);
        for (const QString& tab : settingsPage->property("tabs").toStringList()) {
            settingsPage->setProperty("selectedTab", tab);
            settle();
        }
    }
    visit(QStringLiteral("meetings"));
    visit(QStringLiteral("home"));
    collect();

    // Classes with no live objects have no key in the counts. Map equality therefore also asserts
    // that every other class has zero live objects.
    QMap<QString, int> expected{{"HomeViewModel", 1}};
    EXPECT_EQ(live.count(pageModels), expected) << "only the home page's model is left";
    visit(QStringLiteral("settings"));
    collect();
    // The settings page builds the cards of its first tab, and nothing from the other tabs.
    expected = {{"SettingsPageModel", 1}, {"GeneralSettingsModel", 1}, {"AudioHistoryModel", 1},
                {"HotkeySettingsViewModel", 1}, {"CloudSpeechSettingsModel", 1}, {"ModelSettingsModel", 1},
                {"PersonalDictionaryViewModel", 1}};
    EXPECT_EQ(live.count(pageModels), expected) << "the settings page and the cards of its first tab";
}

TEST_F(PageLifetimeTest, RevisitedSettingsFollowOnlyTheShownPage)
{
    showMainWindow();
    // Ten earlier visits leave ten chances for a stale settings page to still answer the request
    // below.
    for (int visitCount = 0; visitCount < 10; ++visitCount) {
        visit(QStringLiteral("settings"));
        QObject* page = shownModel("SettingsPageModel");
        ASSERT_TRUE(page);
        page->setProperty("selectedTab", QStringLiteral("AI & Summaries"));
        settle();
        visit(QStringLiteral("notes"));
    }

    // Another screen asks for the AI tab (an error's fix action does).
    appState->setPendingSettingsFocus(SettingsFocus::Ai);
    // Only the page shown now may act on the request; any earlier one would be a stale page.
    appState->setShouldNavigateToSettings(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return navigation->currentPage() == QStringLiteral("settings"); }));
    QObject* page = shownModel("SettingsPageModel");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("selectedTab").toString(), QStringLiteral("AI & Summaries"));
    EXPECT_FALSE(appState->pendingSettingsFocus().has_value()) << "the request is used up by the page shown";

    // Each provider keeps its own model across switches.
    QObject* card = shownModel("SummarizationSettingsModel");
    ASSERT_TRUE(card);
    card->setProperty("provider", QStringLiteral("anthropic"));
    const QStringList anthropicModels = card->property("curatedModels").toStringList();
    ASSERT_GE(anthropicModels.size(), 2);
    // Taking the second curated entry needs at least two, checked above.
    card->setProperty("model", anthropicModels.at(1));
    card->setProperty("provider", QStringLiteral("openai"));
    const QStringList openAIModels = card->property("curatedModels").toStringList();
    ASSERT_GE(openAIModels.size(), 2);
    card->setProperty("model", openAIModels.at(1));
    for (int round = 0; round < 2; ++round) {
        card->setProperty("provider", QStringLiteral("anthropic"));
        EXPECT_EQ(card->property("model").toString(), anthropicModels.at(1));
        card->setProperty("provider", QStringLiteral("openai"));
        EXPECT_EQ(card->property("model").toString(), openAIModels.at(1));
    }

    // A key typed here is stored when the card goes; one changed elsewhere
    // afterwards is never written back or deleted by this card.
    QMetaObject::invokeMethod(card, "editKey", Q_ARG(QString, QStringLiteral("sk-typed-here")));
    visit(QStringLiteral("home"));
    KeyField::waitForKeyringCalls();
    EXPECT_EQ(keyStore.keys.value(CanonicalProvider::openai), QStringLiteral("sk-typed-here"));
    keyStore.keys.insert(CanonicalProvider::openai, QStringLiteral("sk-changed-elsewhere"));
    // The keyring calls are recorded so far, so any later write or delete by a departed card shows
    // as a difference.
    const QStringList callsBefore = keyStore.calls;
    for (const QString& other : {QStringLiteral("notes"), QStringLiteral("meetings"), QStringLiteral("home")})
        visit(other);
    // Collection makes sure every departed card is really destroyed before the final checks.
    collect();
    KeyField::waitForKeyringCalls();
    EXPECT_EQ(keyStore.keys.value(CanonicalProvider::openai), QStringLiteral("sk-changed-elsewhere"));
    EXPECT_EQ(keyStore.calls, callsBefore) << "no card wrote or deleted a key after it was gone";
}

}  // namespace
