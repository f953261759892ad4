/*
 * Provides the shared setup for loading every QML view of the app module. SetUp builds a scratch
 * defaults store and an AppState seeded with one note, one completed meeting and one completed
 * file transcription. It then registers each view family's objects into the engine's root context.
 * The order of steps matters, because later objects hold references to earlier ones: navigation
 * and the views need appState, the meetings page uses the meetings views' services, and the speech
 * controller needs the registry, cache and telemetry members. propertiesFor supplies, by file
 * name, the initial properties that views need beyond the context. The engine is declared last, so
 * it is destroyed first, before the objects its context points at.
 */
#pragma once

// Every view of the module, with what it needs to show real content: the
// app's context objects for all, and for some views their properties.

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "views/UserFacingErrorPresenter.h"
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
#include "../tts/ScriptedProvider.h"
#include "../ui/settings/ScriptedKeyStore.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "../ui/onboarding/ScriptedPermissionChecks.h"
#include "../app/ScriptedModelManager.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

class QmlViewsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
        // Navigation is built over the same AppState the views use, so navigation and views share
        // one state.
        navigation = std::make_unique<MainWindowNavigation>(*appState);
        registerShellViews(engine.rootContext(), &app, navigation.get(), &palette);
        research.registerIn(engine.rootContext());
        // The note carries one transformation, so views that list transformations have content to
        // show.
        NoteEntry note{QUuid::createUuid(), QStringLiteral("Groceries"), QStringLiteral("milk and eggs"),
                       QDateTime::currentDateTime(), QDateTime::currentDateTime(), 12.0, QStringLiteral("en"),
                       {NoteTransformation{QUuid::createUuid(), QStringLiteral("todoList"), QStringLiteral("\u2610 milk"),
                                           QDateTime::currentDateTime(), QStringLiteral("m")}}};
        appState->addNote(note);
        notes = std::make_unique<NotesViews>(*appState, NotesPageServices{});
        notes->registerIn(engine.rootContext());
        // The token callbacks return fixed strings and the remaining callbacks do nothing, so the
        // API page never reaches a real service.
        api = std::make_unique<APIViews>(APIPageServices{store.get(), nullptr, [] { return QtFuture::makeReadyFuture(QStringLiteral("test-token")); },
                                                         [] { return QStringLiteral("new-token"); }, [](const QString&) {},
                                                         [](const QUrl&) {}, {}, {}},
                                         false);
        api->registerIn(engine.rootContext());
        appState->setMeetings({completedMeeting()});
        meetings = std::make_unique<MeetingsViews>(*appState, MeetingsServices{});
        meetings->registerIn(engine.rootContext());
        // The page shares the meetings views' services, session and files instead of building its
        // own.
        meetingsPage = std::make_unique<MeetingsPage>(*appState, meetings->services(), meetings->session(), meetings->files());
        meetingsPage->selectMeeting(appState->meetings().first().id.toString());
        commandPalette = std::make_unique<CommandPaletteViews>(*appState, CommandPaletteModel::AnalyticsCapture());
        commandPalette->registerIn(engine.rootContext());
        // The callback hands out the address of the firstRunModels member, which stays valid for
        // the fixture's lifetime.
        onboarding = std::make_unique<OnboardingViews>(
            *appState, permissions, [this] { return &firstRunModels; }, OnboardingFlowModel::AnalyticsCapture(), "1.0.0");
        onboarding->registerIn(engine.rootContext());
        // The settings cards over a private speech engine and scripted services.
        speechRegistry.setProvider(TTSProviderID::system,
                                   std::make_shared<ScriptedProvider>(TTSProviderID::system, QByteArray(), TTSAudioFormat::wav));
        speechController = std::make_unique<TTSPlaybackController>(
            TTSPlaybackDependencies{&speechRegistry, &speechCache, &systemVoice, &speechTelemetry});
        SettingsServices settingsServices;
        settingsServices.version = "1.0.0";
        settingsServices.keys = &keyStore;
        settingsServices.speech = TTSSettingsTarget{store.get(), speechController.get(), &speechCache, &speechCatalog,
                                                    &speechRegistry, &speechTelemetry};
        // The connection test always returns an empty optional.
        settingsServices.testConnection = [](LLMProvider, std::optional<QString>, QString,
                                             std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        settings = std::make_unique<SettingsViews>(*appState, std::move(settingsServices));
        settings->registerIn(engine.rootContext());
        // Dereferencing assumes the catalog has a French entry. This sheet is the one handed to
        // LanguageModelDownloadSheet.qml.
        downloadSheet = std::make_unique<ModelDownloadSheet>(*appState, *LanguageCatalog::language("fr"));
        support = std::make_unique<SupportViews>(*appState, updateDriver, "0.1.0");
        support->registerIn(engine.rootContext());
        registerOverlayQmlTypes();
        // Overlay views read the overlay through this context property, so the types and the
        // property must both be in place.
        engine.rootContext()->setContextProperty(QStringLiteral("overlay"), &overlay);

        // The error fills in both actions, a retry and a presented alert, so the UserFacing views
        // show every part of it. QmlViewsTest also reuses this error as a meeting's failure JSON.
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
        // The view model reads and edits the fixture's `dictionary` member through these two
        // lambdas, so its changes land in that member.
        dictionaryView = std::make_unique<PersonalDictionaryViewModel>(PersonalDictionarySource{
            [this] { return dictionary; },
            [this](const std::function<void(PersonalDictionary&)>& change) { change(dictionary); },
        });
        // With the add sheet open, dictionaryView->sheet() is the sheet given to
        // DictionaryEntrySheet.qml.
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
        // Returns a completed podcast transcription with speakers, an analysis, and markup in its
        // text.
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = QStringLiteral("episode.mp3");
        e.fileSize = 2'000'000;
        e.duration = 95;
        e.dateAdded = QDateTime::currentDateTime();
        e.status.value = FileTranscriptionStatus::Completed{};
        e.profile = AnalysisProfile::Podcast;
        e.source.value = MediaSource::Url{QStringLiteral("https://media.test/ep"), QStringLiteral("Episode"), std::nullopt};
        // The first segment's text holds an image tag and its plain form is just "hello". Only
        // that segment has a speaker, and the second has none.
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
        // Returns a completed meeting with a stored summary, a rating prompt and errors to show.
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Weekly sync");
        m.date = QDateTime::currentDateTime();
        m.duration = 1800;
        m.status.value = MeetingStatus::Completed{};
        m.processingProgress = 1;
        m.summary = MeetingSummary{QStringLiteral("Ship on Friday"), {QStringLiteral("Ship v2")},
                                   {QStringLiteral("Ana: tests")}, {}, {QStringLiteral("Ask legal")}};
        // Besides the summary, the meeting has a summary error and a feedback prompt. Its
        // transcript and audio paths do not exist, so the detail views show all of these states at
        // once.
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
        // Any file whose name starts with "UserFacing" gets the fixture's presenter.
        if (file.startsWith("UserFacing"))
            return {{"presenter", object(presenter.get())}};
        if (file == "SelectableMarkdownView.qml")
            return {{"markdown", "# Title\n\n> Gist\n\n## Notes\n- **bold** and `code`\n1. [link](https://a.b)"}};
        if (file == "PersonalDictionaryView.qml")
            return {{"viewModel", object(dictionaryView.get())}};
        if (file == "MeetingDetailView.qml")
            return {{"detail", object(meetingsPage->detail())}, {"pageModel", object(meetingsPage.get())}};
        // Both tab entries come from the detail of the meeting that SetUp selected.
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
        // propertiesFor is const, so `palette` is const here. QVariant::fromValue needs a
        // non-const QObject pointer.
        if (file == "DictionaryEntrySheet.qml")
            return {{"sheet", object(dictionaryView->sheet())}, {"colors", object(const_cast<ThemePalette*>(&palette))}};
        // An empty map makes the view be created from the context objects alone.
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
    // The factory returns an empty pointer, so the research views have no job service.
    ResearchViews research{[] { return std::unique_ptr<ResearchJobService>(); }};
    std::unique_ptr<CommandPaletteViews> commandPalette;
    std::shared_ptr<ScriptedPermissionChecks> permissions = std::make_shared<ScriptedPermissionChecks>();
    wendle::test::ScriptedModelManager firstRunModels;  // the first run's model step
    std::unique_ptr<OnboardingViews> onboarding;
    TTSEngineRegistry speechRegistry;
    // The speech cache sits under the scratch directory, away from real user data.
    TTSAudioCache speechCache{wendle::test::scratchDir() + QStringLiteral("/speech-cache")};
    SystemVoiceProvider systemVoice;
    TTSTelemetry speechTelemetry;
    // The catalog's predicate returns false for every provider.
    TTSVoiceCatalog speechCatalog{speechRegistry, [](TTSProviderID) { return false; }};
    std::unique_ptr<TTSPlaybackController> speechController;
    ScriptedKeyStore keyStore;
    std::unique_ptr<SettingsViews> settings;
    std::unique_ptr<ModelDownloadSheet> downloadSheet;
    WendleUserDriver updateDriver{WendleUserDriver::Hooks{}};
    std::unique_ptr<SupportViews> support;
    FileTranscriptionService transcriptions{FileTranscriptionDependencies{}};
    std::unique_ptr<TranscribeViews> transcribe;
    std::unique_ptr<TranscriptionDetailViewModel> transcriptionDetail;
    // This plain object is the `app` argument given to registerShellViews.
    QObject app;
    // Members are destroyed in reverse order, so the engine and its views go before every object
    // they reference.
    QQmlEngine engine;
};
