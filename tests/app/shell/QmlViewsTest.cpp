/*
 * These tests load every QML view of the Wendle module against the fixture's engine and app state,
 * push the views through their states, and fail on any warning. Warnings arrive by two routes: a
 * process-wide Qt message handler that fills collectedWarnings, and the engine's warnings signal.
 * Each test clears the list and installs the handler before it creates anything. It restores the
 * previous handler before it asserts. The waitUntil calls with a predicate that never holds serve
 * as fixed pauses, so bindings and layouts can settle after each change.
 */
#include "QmlViewsFixture.h"

#include <QtQml/qqmlextensionplugin.h>

// Imports the statically linked Wendle QML plugin, so the qrc:/qt/qml/Wendle/ URLs below resolve
// without a plugin search.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// A global, because a Qt message handler is a plain function pointer and cannot capture a list of
// its own.
QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only debug and info messages pass; warning, critical and fatal messages all count as
    // failures.
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings << message;
}

using QmlViewsTest = QmlViewsFixture;

TEST_F(QmlViewsTest, EveryViewLoadsWithoutAWarning)
{
    // WENDLE_QML_FILES holds the view paths joined by '|'. The list must not be empty, because
    // with no files the loop below would pass without checking anything.
    const QStringList files = QString::fromUtf8(WENDLE_QML_FILES).split('|', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    QStringList engineWarnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    for (const QString& path : files) {
        // Only the file name is kept, because views load from the module's resource path and not
        // from the source path.
        const QString file = QFileInfo(path).fileName();
        SCOPED_TRACE(file.toStdString());
        // Both lists are cleared for each file, so a failure reports only that file's warnings.
        collectedWarnings.clear();
        engineWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);

        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/" + file));
        // The previous handler is restored on this early path too, because the continue skips the
        // restore further down.
        if (component.isError()) {
            // Creating from a component that did not compile crashes Qt 6.4.
            qInstallMessageHandler(previous);
            ADD_FAILURE() << component.errorString().toStdString();
            continue;
        }
        // Each view gets the initial properties the fixture supplies for that file. The unique_ptr
        // deletes the view at the end of each pass, before the next file loads.
        std::unique_ptr<QObject> view(component.createWithInitialProperties(propertiesFor(file)));
        // Let bindings, layouts and deferred work settle before judging.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));

        // The handler is restored before the checks, so nothing logged after this point is held
        // against the view.
        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
        EXPECT_TRUE(engineWarnings.isEmpty()) << engineWarnings.join('\n').toStdString();
    }
}

TEST_F(QmlViewsTest, TranscriptionDetailViewFollowsEveryStatusWithoutAWarning)
{
    // One of each status, with progress values part way through, so every branch of the view is
    // shown once.
    const FileTranscriptionStatus statuses[] = {
        {FileTranscriptionStatus::Queued{}},      {FileTranscriptionStatus::Downloading{0.3}},
        {FileTranscriptionStatus::Processing{0.5}}, {FileTranscriptionStatus::Diarizing{}},
        {FileTranscriptionStatus::Analyzing{}},   {FileTranscriptionStatus::Failed{QStringLiteral("The file is damaged.")}},
        {FileTranscriptionStatus::Completed{}},
    };
    collectedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/TranscriptionDetailView.qml"));
    // The view receives the fixture's detail object; the test then drives that object directly and
    // the view must follow it.
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{"detail", QVariant::fromValue<QObject*>(transcriptionDetail.get())}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    for (const auto& status : statuses) {
        // Each status is written into the first file transcription. This relies on the fixture's
        // state holding at least one entry.
        appState->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = status; });
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Every way of showing a completed transcript, editors open.
    for (const char* mode : {"timestamps", "plain"}) {
        transcriptionDetail->setDetailTab(QStringLiteral("transcript"));
        transcriptionDetail->setViewMode(QLatin1String(mode));
        transcriptionDetail->startEdit();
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

// The page sits in a real 1060×680 window that is shown, so layouts run at a real size. Its model
// is taken back from the page's "model" property and the fixture's first meeting is selected.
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
    auto* shownPage = qvariant_cast<MeetingsPage*>(pageView->property("model"));
    ASSERT_TRUE(shownPage);
    const QUuid id = appState->meetings().first().id;
    shownPage->selectMeeting(id.toString());

    const auto settle = [] { wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20)); };
    // Changes only the meeting with the selected id. failureUserError is rewritten on every call,
    // so the default nullopt clears any error left by an earlier status.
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
    // Every meeting status, including each processing step, with transcription partway at 2 of 5.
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
    // The one pass where a failure carries the presenter's user error as JSON.
    setStatus({MeetingStatus::Failed{QStringLiteral("x")}}, presenter->error()->toJson());
    settle();
    // The meeting goes back to Completed before the tabs are shown, so both tabs display a
    // finished meeting.
    setStatus({MeetingStatus::Completed{}});
    for (const char* tab : {"transcript", "summary"}) {
        shownPage->setSelectedTab(QLatin1String(tab));
        settle();
    }
    // Each dialog below is opened, given time to settle, then cancelled: rename, the start/stop
    // press followed by cancelConsent, and delete. This way each dialog is shown on its own.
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
    // Turning on detection together with the permission alert makes the page show its notification
    // alert, which is then closed.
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
    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
    // in a lambda that returns a value. Callers assert on the returned pointer. Each view is
    // parented to the window at 700 wide.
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
    // Invoked by name through the meta-object, because the view model is only reachable as a
    // QObject*.
    QMetaObject::invokeMethod(generalModel, "chooseLanguage", Q_ARG(QString, QStringLiteral("fr")));
    settle();
    // The popup is found by its objectName.
    auto* popup = general->findChild<QObject*>("downloadSheetPopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->property("visible").toBool());
    auto* sheet = popup->property("sheet").value<QObject*>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->property("rows").toList().isEmpty());
    QMetaObject::invokeMethod(sheet, "cancel");
    settle();
    EXPECT_FALSE(popup->property("visible").toBool());
    // Cancel must also clear the language the sheet was opened for, not just hide the popup.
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
    // Choosing "de" must title the sheet with the language's English name.
    EXPECT_EQ(pickerSheet->property("title").toString(), "Download a model for German");
    QMetaObject::invokeMethod(pickerSheet, "cancel");
    settle();
    EXPECT_FALSE(pickerPopup->property("visible").toBool());

    // Every row state of the Models card, the banner and the cloud confirmation.
    const std::unique_ptr<QObject> models = place("ModelSettingsCard.qml");
    ASSERT_TRUE(models);
    // Sets up one row of each kind. tiny.en is downloaded and loaded, small.en is half downloaded
    // and base.en is loading. The deepgram model is downloaded, and its provider has a key.
    appState->setDownloadedModelIds({QStringLiteral("whisper-tiny.en"), QStringLiteral("deepgram-nova-3")});
    appState->modifyModelDownloadProgress([](QHash<QString, double>& p) { p.insert(QStringLiteral("whisper-small.en"), 0.5); });
    appState->setLoadingModelId(QStringLiteral("whisper-base.en"));
    appState->setLoadedModelId(QStringLiteral("whisper-tiny.en"));
    appState->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    settle();
    auto* modelsModel = models->property("viewModel").value<QObject*>();
    // Activating the cloud model must ask for confirmation first, not switch straight away; the
    // confirmation is then cancelled.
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
    // Each tab name is written and read back, so a name the model rejects or rewrites fails the
    // test. "Speech" comes last, after the others have each been shown for 60 ms.
    for (const char* tab : {"Voice", "AI & Summaries", "Appearance", "About", "Speech"}) {
        model->setProperty("selectedTab", QString::fromUtf8(tab));
        EXPECT_EQ(model->property("selectedTab").toString(), QString::fromUtf8(tab));
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

}  // namespace
