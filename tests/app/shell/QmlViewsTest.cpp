#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/shell/ShellViews.h"
#include "app/shell/views/ThemePalette.h"
#include "app/shell/views/UserFacingErrorPresenter.h"
#include "meetings/ui/MeetingDetail.h"
#include "models/ui/ModelPickerViewModel.h"
#include "meetings/ui/MeetingsPage.h"
#include "meetings/ui/MeetingsViews.h"
#include "notes/ui/NotesViews.h"
#include "overlay/ui/RecordingOverlay.h"
#include "overlay/ui/WaveformItem.h"
#include "api/ui/APIViews.h"
#include "research/ui/ResearchViews.h"
#include "support/TestSupport.h"
#include "support/WendleUserDriver.h"
#include "support/ui/SupportViews.h"
#include "textproc/ui/PersonalDictionaryViewModel.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/ui/TranscribeViews.h"
#include "transcribe/ui/TranscriptionDetailViewModel.h"
#include "ui/main/MainWindowNavigation.h"
#include "ui/onboarding/CommandPaletteViews.h"
#include "ui/onboarding/OnboardingViews.h"
#include "ui/settings/ModelDownloadSheet.h"
#include "ui/settings/SettingsViews.h"
#include "../../tts/ScriptedProvider.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "../../ui/onboarding/ScriptedPermissionChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings << message;
}

// Every view of the module, with what it needs to show real content: the
// app's context objects for all, and for some views their properties.
class QmlViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
        navigation = std::make_unique<MainWindowNavigation>(*appState);
        registerShellViews(engine.rootContext(), &app, navigation.get(), &palette);
        research.registerIn(engine.rootContext());
        NoteEntry note{QUuid::createUuid(), QStringLiteral("Groceries"), QStringLiteral("milk and eggs"),
                       QDateTime::currentDateTime(), QDateTime::currentDateTime(), 12.0, QStringLiteral("en"),
                       {NoteTransformation{QUuid::createUuid(), QStringLiteral("todoList"), QStringLiteral("\u2610 milk"),
                                           QDateTime::currentDateTime(), QStringLiteral("m")}}};
        appState->addNote(note);
        notes = std::make_unique<NotesViews>(*appState, NotesPageServices{});
        notes->registerIn(engine.rootContext());
        api = std::make_unique<APIViews>(APIPageServices{store.get(), nullptr, [] { return QStringLiteral("test-token"); },
                                                         [] { return QStringLiteral("new-token"); }, [](const QString&) {},
                                                         [](const QUrl&) {}},
                                         false);
        api->registerIn(engine.rootContext());
        appState->setMeetings({completedMeeting()});
        meetings = std::make_unique<MeetingsViews>(*appState, MeetingsServices{});
        meetings->registerIn(engine.rootContext());
        meetingsPage = std::make_unique<MeetingsPage>(*appState, meetings->services(), meetings->session(), meetings->files());
        meetingsPage->selectMeeting(appState->meetings().first().id.toString());
        commandPalette = std::make_unique<CommandPaletteViews>(*appState, CommandPaletteModel::AnalyticsCapture());
        commandPalette->registerIn(engine.rootContext());
        onboarding = std::make_unique<OnboardingViews>(
            *appState, permissions, [] { return nullptr; }, OnboardingFlowModel::AnalyticsCapture(), "1.0.0");
        onboarding->registerIn(engine.rootContext());
        // The settings cards over a private speech engine and scripted services.
        speechRegistry.setProvider(TTSProviderID::system,
                                   std::make_shared<ScriptedProvider>(TTSProviderID::system, QByteArray(), TTSAudioFormat::wav));
        speechController = std::make_unique<TTSPlaybackController>(
            TTSPlaybackDependencies{&speechRegistry, &speechCache, &systemVoice, &speechTelemetry});
        SettingsServices settingsServices;
        settingsServices.version = "1.0.0";
        settingsServices.speech = TTSSettingsTarget{store.get(), speechController.get(), &speechCache, &speechCatalog,
                                                    &speechRegistry, &speechTelemetry};
        settingsServices.testConnection = [](LLMProvider, std::optional<QString>, QString,
                                             std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        settings = std::make_unique<SettingsViews>(*appState, std::move(settingsServices));
        settings->registerIn(engine.rootContext());
        downloadSheet = std::make_unique<ModelDownloadSheet>(*appState, *LanguageCatalog::language("fr"));
        support = std::make_unique<SupportViews>(*appState, updateDriver, "0.9.0");
        support->registerIn(engine.rootContext());
        registerOverlayQmlTypes();
        engine.rootContext()->setContextProperty(QStringLiteral("overlay"), &overlay);

        presenter = std::make_unique<UserFacingErrorPresenter>(appState.get());
        UserFacingError error;
        error.title = "Summary Failed";
        error.message = "The provider did not answer.";
        error.action = FixAction::openURL("https://example.com");
        error.secondaryAction = FixAction::openAISettings();
        error.telemetryCode = "test";
        presenter->setError(error);
        presenter->setRetry([] {});
        presenter->setAlertPresented(true);

        dictionary.entries.append(
            PersonalDictionaryEntry::create(QStringLiteral("Wendle"), QStringList{QStringLiteral("wendel")}));
        dictionaryView = std::make_unique<PersonalDictionaryViewModel>(PersonalDictionarySource{
            [this] { return dictionary; },
            [this](const std::function<void(PersonalDictionary&)>& change) { change(dictionary); },
        });
        dictionaryView->openAddSheet();

        transcriptions.setup(appState.get());
        appState->setFileTranscriptions({completedTranscription()});
        transcribe = std::make_unique<TranscribeViews>(
            *appState, transcriptions, nullptr, [](QString) -> QCoro::Task<MediaMetadata> { co_return MediaMetadata{}; },
            TranscribeViewModel::AnalyticsCapture(), nullptr);
        transcribe->registerIn(engine.rootContext());
        transcriptionDetail = std::make_unique<TranscriptionDetailViewModel>(
            appState->fileTranscriptions().first().id, *appState, transcriptions, nullptr, nullptr);
    }

    // A finished podcast transcription with speakers, an analysis and markup in its text.
    static FileTranscriptionEntry completedTranscription()
    {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = QStringLiteral("episode.mp3");
        e.fileSize = 2'000'000;
        e.duration = 95;
        e.dateAdded = QDateTime::currentDateTime();
        e.status.value = FileTranscriptionStatus::Completed{};
        e.profile = AnalysisProfile::Podcast;
        e.source.value = MediaSource::Url{QStringLiteral("https://media.test/ep"), QStringLiteral("Episode"), std::nullopt};
        e.segments = {{QUuid::createUuid(), 0, 2, QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\"> hello"),
                       QStringLiteral("hello"), QStringLiteral("S1")},
                      {QUuid::createUuid(), 2, 4, QStringLiteral("there"), QStringLiteral("there"), std::nullopt}};
        e.speakerCount = 1;
        MediaAnalysis analysis;
        analysis.oneLiner = QStringLiteral("A talk.");
        analysis.topics = QStringList{QStringLiteral("AI")};
        analysis.keyQuotes = QStringList{QStringLiteral("Be brave")};
        analysis.people = QList<PersonMention>{{QStringLiteral("Ada Lovelace"), QStringLiteral("mathematician")}};
        analysis.books = QList<BookMention>{{QStringLiteral("Dune"), std::nullopt}};
        analysis.links = QList<LinkMention>{{QStringLiteral("Site"), QStringLiteral("https://x.test")}};
        e.analysis = analysis;
        return e;
    }

    // A finished meeting with a stored summary, a rating prompt and errors to show.
    static MeetingEntry completedMeeting()
    {
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Weekly sync");
        m.date = QDateTime::currentDateTime();
        m.duration = 1800;
        m.status.value = MeetingStatus::Completed{};
        m.processingProgress = 1;
        m.summary = MeetingSummary{QStringLiteral("Ship on Friday"), {QStringLiteral("Ship v2")},
                                   {QStringLiteral("Ana: tests")}, {}, {QStringLiteral("Ask legal")}};
        m.summaryError = QStringLiteral("The provider was slow.");
        m.showFeedbackPrompt = true;
        m.transcriptFilePath = QUrl::fromLocalFile(QStringLiteral("/nonexistent/transcript.txt"));
        m.audioFilePath = QUrl::fromLocalFile(QStringLiteral("/nonexistent/audio.wav"));
        m.language = QStringLiteral("en");
        m.stage = MeetingStage::Completed;
        return m;
    }

    // The properties a view is created with, by file; views not listed need none.
    QVariantMap propertiesFor(const QString& file) const
    {
        const auto object = [](QObject* o) { return QVariant::fromValue(o); };
        if (file.startsWith("UserFacing"))
            return {{"presenter", object(presenter.get())}};
        if (file == "SelectableMarkdownView.qml")
            return {{"markdown", "# Title\n\n> Gist\n\n## Notes\n- **bold** and `code`\n1. [link](https://a.b)"}};
        if (file == "PersonalDictionaryView.qml")
            return {{"viewModel", object(dictionaryView.get())}};
        if (file == "MeetingDetailView.qml")
            return {{"detail", object(meetingsPage->detail())}, {"pageModel", object(meetingsPage.get())}};
        if (file == "MeetingSummaryTabView.qml")
            return {{"tab", object(meetingsPage->detail()->createSummaryTab())}};
        if (file == "MeetingTranscriptTabView.qml")
            return {{"tab", object(meetingsPage->detail()->createTranscriptTab())}};
        if (file == "GlassCard.qml")
            return {{"cornerRadius", 14}};
        if (file == "TranscriptionDetailView.qml")
            return {{"detail", object(transcriptionDetail.get())}};
        if (file == "LanguageModelDownloadSheet.qml")
            return {{"sheet", object(downloadSheet.get())}};
        if (file == "DictionaryEntrySheet.qml")
            return {{"sheet", object(dictionaryView->sheet())}, {"colors", object(const_cast<ThemePalette*>(&palette))}};
        return {};
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<MainWindowNavigation> navigation;
    std::unique_ptr<UserFacingErrorPresenter> presenter;
    PersonalDictionary dictionary;
    std::unique_ptr<PersonalDictionaryViewModel> dictionaryView;
    ThemePalette palette;
    std::unique_ptr<NotesViews> notes;
    std::unique_ptr<APIViews> api;
    std::unique_ptr<MeetingsViews> meetings;
    std::unique_ptr<MeetingsPage> meetingsPage;
    RecordingOverlay overlay{{[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }}};
    ResearchViews research{[] { return std::unique_ptr<ResearchJobService>(); }};
    std::unique_ptr<CommandPaletteViews> commandPalette;
    std::shared_ptr<ScriptedPermissionChecks> permissions = std::make_shared<ScriptedPermissionChecks>();
    std::unique_ptr<OnboardingViews> onboarding;
    TTSEngineRegistry speechRegistry;
    TTSAudioCache speechCache{wendle::test::scratchDir() + QStringLiteral("/speech-cache")};
    SystemVoiceProvider systemVoice;
    TTSTelemetry speechTelemetry;
    TTSVoiceCatalog speechCatalog{speechRegistry, [](TTSProviderID) { return false; }};
    std::unique_ptr<TTSPlaybackController> speechController;
    std::unique_ptr<SettingsViews> settings;
    std::unique_ptr<ModelDownloadSheet> downloadSheet;
    WendleUserDriver updateDriver{WendleUserDriver::Hooks{}};
    std::unique_ptr<SupportViews> support;
    FileTranscriptionService transcriptions{FileTranscriptionDependencies{}};
    std::unique_ptr<TranscribeViews> transcribe;
    std::unique_ptr<TranscriptionDetailViewModel> transcriptionDetail;
    QObject app;
    QQmlEngine engine;
};

TEST_F(QmlViewsTest, EveryViewLoadsWithoutAWarning)
{
    const QStringList files = QString::fromUtf8(WENDLE_QML_FILES).split('|', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    QStringList engineWarnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    for (const QString& path : files) {
        const QString file = QFileInfo(path).fileName();
        SCOPED_TRACE(file.toStdString());
        collectedWarnings.clear();
        engineWarnings.clear();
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

TEST_F(QmlViewsTest, TranscriptionDetailViewFollowsEveryStatusWithoutAWarning)
{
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
    setStatus({MeetingStatus::Failed{QStringLiteral("x")}}, presenter->error()->toJson());
    settle();
    setStatus({MeetingStatus::Completed{}});
    for (const char* tab : {"transcript", "summary"}) {
        shownPage->setSelectedTab(QLatin1String(tab));
        settle();
    }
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
    appState->setDownloadedModelIds({QStringLiteral("whisper-tiny.en"), QStringLiteral("deepgram-nova-3")});
    appState->modifyModelDownloadProgress([](QHash<QString, double>& p) { p.insert(QStringLiteral("whisper-small.en"), 0.5); });
    appState->setLoadingModelId(QStringLiteral("whisper-base.en"));
    appState->setLoadedModelId(QStringLiteral("whisper-tiny.en"));
    appState->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    settle();
    auto* modelsModel = models->property("viewModel").value<QObject*>();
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
        EXPECT_EQ(model->property("selectedTab").toString(), QString::fromUtf8(tab));
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
}

}  // namespace
