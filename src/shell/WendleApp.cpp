/*
 * Builds the application's long-lived objects in dependency order and connects them: the
 * appearance objects, the central state with the service callbacks it is given, the updater, the
 * delegate, notifications, startup wiring, navigation, tray, and one view object per page. The
 * constructor only creates and connects these; start() must run afterwards to show the tray,
 * create the QML engine, register every view set in its root context and load the main window.
 * Until start() runs, m_engine is null, so callbacks that need it check it first. The public
 * commands work through the delegate, the navigation flags on the state, or the state's
 * LiveDictation child.
 */
#include "shell/WendleApp.h"

#include "shell/LiveDictation.h"
#include "api/APITokenStore.h"
#include "api/ui/APIViews.h"
#include "app/AppState.h"
#include "app/KeyringUnlock.h"
#include "drive/DriveSyncService.h"
#include "drive/GoogleDriveOAuth.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceController.h"
#include "shell/LiveAPIServer.h"
#include "shell/LiveServices.h"
#include "shell/ShellViews.h"
#include "shell/StartupWiring.h"
#include "shell/TrayIcon.h"
#include "shell/NoticeWindow.h"
#include "shell/StoreProblems.h"
#include "shell/TraylessCloseNotice.h"
#include "views/ThemePalette.h"
#include "dictation/DictationAudioStore.h"
#include "meetings/MeetingsStorageMigration.h"
#include "meetings/recording/MeetingRecorder.h"
#include "overlay/AppIconManager.h"
#include "platform/desktop/DesktopColorScheme.h"
#include "overlay/records/VisualStyle.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "support/FeedUpdater.h"
#include "support/FeedbackService.h"
#include "support/HelpPage.h"
#include "support/SupportEndpoints.h"
#include "platform/permissions/LinuxPermissionChecks.h"
#include "research/AgentConfig.h"
#include "research/ResearchJobService.h"
#include "notes/ui/NotesViews.h"
#include "dictation/DictationController.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/detection/LiveDetectionSources.h"
#include "meetings/ui/MeetingRecording.h"
#include "meetings/ui/MeetingsViews.h"
#include "app/ProviderCredentialStore.h"
#include "platform/permissions/MicrophoneProbe.h"
#include "tts/playback/LiveReadAloudPlayback.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "research/ui/ResearchViews.h"
#include "support/ReviewPrompt.h"
#include "support/SoftwareUpdater.h"
#include "support/TelemetryService.h"
#include "support/WendleUserDriver.h"
#include "support/ui/SupportViews.h"
#include "support/ui/UpdateMenuRows.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/TranscriptionExporter.h"
#include "transcribe/YTDLPManager.h"
#include "transcribe/ui/TranscribeViews.h"
#include "tts/ui/SpeechViews.h"
#include "ui/main/MainWindowNavigation.h"
#include "ui/main/MainWindowPages.h"
#include "ui/onboarding/CommandPaletteViews.h"
#include "ui/onboarding/OnboardingViews.h"
#include "ui/settings/SettingsViews.h"
#include "app/ProviderCredentialStore.h"
#include "dictation/X11ShortcutBackend.h"
#include "meetings/SummarizationService.h"

#include <QDesktopServices>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSystemTrayIcon>

// Members are initialised in header order, so m_colorScheme and m_palette already exist when
// m_appearance takes references to them.
WendleApp::WendleApp(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_colorScheme(std::make_unique<DesktopColorScheme>(bus))
    , m_palette(std::make_unique<ThemePalette>())
    , m_appearance(std::make_unique<AppearanceController>(*m_colorScheme, *m_palette))
    // Key caps, and the letter of an old hands-free setting, follow the
    // keyboard layout the X server uses, before anything reads them.
    , m_keyLabels(std::make_unique<X11KeyLabels>())
{
    // Options gathers the store and a table of callbacks. It is moved into AppState below, so
    // every entry has to be filled in before that line.
    AppState::Options options;
    options.store = &DefaultsStore::standard();
    // Installs the live services first; the assignments that follow set further entries on the
    // same table.
    installLiveAppStateServices(*options.store, options.services);
    options.services.queueDriveSync = [](const QString& reason) { DriveSyncService::shared().queueFullSync(reason); };
    options.services.migrateMeetingFlatFiles = [] { MeetingsStorageMigration::migrateFlatFilesIfNeeded(); };
    options.services.reconcileMeetingPaths = MeetingsStorageMigration::reconcileStoredPaths;
    options.services.applyTelemetryChoice = &TelemetryService::applyChoice;
    // Captures this and reads m_appearance, which already exists once the constructor body runs.
    // The icon is dark or light according to the chosen style combined with the current effective
    // appearance.
    options.services.drawAppIcon = [this](ColorTheme theme, AppIconStyle style) {
        const bool dark = AppIconManager::resolveDark(style, m_appearance->effectiveDark());
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(
            AppIconManager::renderIcon(AppIconManager::appIconSize, theme, dark))));
    };
    // Turning clip retention off deletes the clips kept so far.
    options.services.purgeDictationClips = [] { DictationAudioStore::shared().purgeAll(); };
    // The state asks through this whether a saved clip still exists for a dictation id.
    options.services.hasDictationClip = [](const QUuid& id) { return DictationAudioStore::shared().hasAudio(id); };
    // Ratings can be sent for every reach except noEndpoint.
    options.services.canSendRatings = [] { return TelemetryService::reach() != TelemetryService::Reach::noEndpoint; };
    // Reduces each result of migrateExisting to an (id, folder name) pair and returns those pairs
    // in the same order.
    options.services.exportTranscriptionsWithoutFolder = [](QList<FileTranscriptionEntry> entries, QString root) {
        QList<std::pair<QUuid, QString>> exported;
        for (const auto& result : TranscriptionExporter::migrateExisting(entries, root))
            exported.append({result.id, result.folderName});
        return exported;
    };
    // From here m_appState is non-null; the connections and services below depend on it.
    m_appState = std::make_unique<AppState>(std::move(options));
    // A new layout changes how every shortcut reads: the notice of changed
    // shortcuts has each view read its texts again, while the shortcut
    // matcher finds the same setting and keeps its grabs, which name keys by
    // position.
    connect(m_keyLabels.get(), &X11KeyLabels::layoutChanged, m_appState.get(), &AppState::hotkeyConfigChanged);
    // Called only after the state exists, because follow takes it by reference.
    m_appearance->follow(*m_appState);
    // The transcription service gets only the model manager here. Its setup with the state happens
    // later, through setUpFileTranscription in the wiring services.
    m_transcriptions = makeLiveFileTranscriptionService(m_appState->services().modelManager);

    // The updater hook checks m_delegate because the driver is built before the delegate. Calls
    // made before the delegate exists get nullptr.
    WendleUserDriver::Hooks driverHooks = WendleUserDriver::liveHooks();
    driverHooks.updater = [this]() -> SoftwareUpdater* { return m_delegate ? m_delegate->updater() : nullptr; };
    driverHooks.bringToFront = [this] { openMainWindow(); };
    m_userDriver = std::make_unique<WendleUserDriver>(driverHooks);
    // Stays UnavailableUpdater unless the feed has a valid URL and a 32-byte public key. For
    // example, an invalid URL or an empty key keeps updates unavailable.
    std::unique_ptr<SoftwareUpdater> updater = std::make_unique<UnavailableUpdater>(m_userDriver.get());
    if (FeedUpdater::Options feed = FeedUpdater::liveOptions(); feed.feedUrl.isValid() && feed.publicKey.size() == 32) {
        // The feed updater keeps its settings in the state's store.
        feed.settings = &m_appState->store();
        auto feedUpdater = std::make_unique<FeedUpdater>(feed, *m_userDriver);
        // After the state's own saves, which were connected first.
        connect(qApp, &QCoreApplication::aboutToQuit, feedUpdater.get(), &FeedUpdater::installStagedUpdate);
        // Only the owning pointer moves, so the object connected above stays the same. Ownership
        // then passes to the delegate.
        updater = std::move(feedUpdater);
    }
    LaunchServices launchServices = liveLaunchServices(m_appState->store());
    launchServices.dictationClipsPruned = [this] { m_appState->dictationClipsRemoved(); };
    // Research views and navigation are created later in this constructor. A job opened before
    // they exist is ignored.
    launchServices.openResearchJob = [this](const QString& jobId) {
        if (!m_research || !m_navigation)
            return;
        m_research->openJob(jobId);
        m_navigation->setCurrentPage(QStringLiteral("research"));
    };
    // The delegate takes ownership of the chosen updater and the launch services.
    m_delegate = std::make_unique<AppDelegate>(m_appState->store(), std::move(updater), std::move(launchServices));
    m_notifications = std::make_unique<FreedesktopNotifications>(bus);
    // Clicks on desktop notifications go to the delegate.
    connect(m_notifications.get(), &NotificationCenter::responseReceived, m_delegate.get(),
            &AppDelegate::handleNotificationResponse);
    // A dictation is mostly saved while the window is hidden: what could not
    // be saved is said in a desktop notice too, replaced as it changes and
    // taken away once everything is saved.
    connect(&m_appState->unsavedChanges(), &UnsavedChanges::changed, this, [this] {
        // Posting and removing under the same identifier means each new post replaces the previous
        // notice instead of adding another.
        const QString identifier = QStringLiteral("unsaved-changes");
        const UnsavedChanges& unsaved = m_appState->unsavedChanges();
        if (unsaved.isEmpty())
            m_notifications->remove(identifier);
        else
            m_notifications->post(UserNotification{identifier, QStringLiteral("Wendle couldn't save everything"),
                                                   unsaved.message(), {}, {}, identifier});
    });

    // The wiring services are built around the notification center; the two entries below tie them
    // to this object's driver and transcription service.
    WiringServices wiringServices = liveWiringServices(m_notifications.get());
    wiringServices.giveUpdateDriverState = [this](AppState* state) { m_userDriver->setAppState(state); };
    wiringServices.setUpFileTranscription = [this](AppState& state) { m_transcriptions->setup(&state); };
    // The last argument lets the wiring subscribe to appearance changes. Each call adds a
    // connection owned by this object and returns it to the wiring.
    m_wiring = std::make_unique<StartupWiring>(
        *m_appState, *m_delegate, std::move(wiringServices), [this](std::function<void()> onChange) {
            return connect(m_appearance.get(), &AppearanceController::effectiveAppearanceChanged, this,
                           [onChange] { onChange(); });
        });
    // Navigation reads the state; the three view settings below reach back into the wiring,
    // telemetry and the review prompt.
    m_navigation = std::make_unique<MainWindowNavigation>(*m_appState);
    m_navigation->views().setRetryModelSetup([this] { m_wiring->retryModelSetup(); });
    m_navigation->views().setAnalytics(&TelemetryService::capture);
    m_navigation->views().setDismissReviewCard([this] { ReviewPrompt::dismissCard(*m_appState); });
    // The commands are, in order: open, settings, check for updates, quit, feedback, then the
    // offers. The offers are computed once here: updates are offered only when the delegate's
    // updater has a feed, and feedback only when it is configured.
    m_tray = std::make_unique<TrayIcon>(
        *m_appState, [this] { return m_appearance->effectiveDark(); },
        TrayIcon::Commands{
            [this] { openMainWindow(); },
            [this] {
                // The window is opened first because openSettings only raises a window that is
                // already visible; the settings flag is set either way.
                openMainWindow();
                openSettings();
            },
            [this] { checkForUpdates(); },
            [] { QApplication::quit(); },
            [this] {
                // The flag is set before the window is asked to open, so it is already in place
                // when the window appears.
                m_appState->setShouldNavigateToFeedback(true);
                openMainWindow();
            },
            MenuBarRows::Offers{m_delegate->updater() && m_delegate->updater()->hasUpdateFeed(),
                                FeedbackService::isConfigured()},
        });
    // The tray redraws whenever the effective light or dark appearance changes.
    connect(m_appearance.get(), &AppearanceController::effectiveAppearanceChanged, m_tray.get(), &TrayIcon::refresh);
    // m_engine exists only after start(), so a notice requested before then shows no window.
    m_traylessCloseNotice = std::make_unique<TraylessCloseNotice>(
        m_appState->store(), *m_notifications, &QSystemTrayIcon::isSystemTrayAvailable,
        [this](const QString& title, const QString& body, std::function<void()> shown) {
            if (m_engine)
                showNoticeWindow(*m_engine, title, body, std::move(shown));
        });
    // The actions are: install the update, check for updates, and a test for whether a meeting is
    // being recorded.
    m_updateRows = std::make_unique<UpdateMenuRows>(
        *m_tray->menu(), *m_appState,
        UpdateMenuRows::Actions{[this] { m_userDriver->installUpdate(); },
                                [this] {
                                    // The current update is marked visible before the check, so
                                    // what the check finds is shown.
                                    m_userDriver->setCurrentUpdateIsVisible(true);
                                    if (SoftwareUpdater* updater = m_delegate->updater())
                                        updater->checkForUpdates();
                                },
                                [] { return MeetingRecorder::shared().isRecording(); }});

    // One network manager serves every research job service. It is declared before m_research, so
    // it is destroyed after the research views.
    m_network = std::make_unique<QNetworkAccessManager>();
    // Each call reloads the agent config from the store, so changed settings apply to the next job
    // service that is made.
    m_research = std::make_unique<ResearchViews>([this] {
        return ResearchJobService::fromConfig(AgentConfig::load(m_appState->store()), m_network.get(),
                                              m_notifications.get());
    });
    // The theme is set once now and again on every colorThemeChanged.
    m_research->setColorTheme(rawValue(m_appState->colorTheme()));
    connect(m_appState.get(), &AppState::colorThemeChanged, m_research.get(),
            [this] { m_research->setColorTheme(rawValue(m_appState->colorTheme())); });
    // A single playback object is shared by notes, meetings and transcriptions, so read-aloud uses
    // one player.
    m_readAloud = std::make_unique<LiveReadAloudPlayback>();
    NotesPageServices noteServices;
    noteServices.playback = m_readAloud.get();
    m_notes = std::make_unique<NotesViews>(*m_appState, std::move(noteServices));
    m_meetingRecorder = std::make_unique<SharedMeetingRecording>();
    MeetingsServices meetingServices;
    meetingServices.recorder = m_meetingRecorder.get();
    meetingServices.playback = m_readAloud.get();
    // Returns null when the pipeline service is not installed.
    meetingServices.pipeline = []() -> MeetingPipelineService* {
        return MeetingPipelineService::isInstalled() ? &MeetingPipelineService::shared() : nullptr;
    };
    // Looked up on each call: null when there is no shared delegate or when its dictation
    // controller is not a DictationController.
    meetingServices.hotkeys = []() -> HotkeyManaging* {
        AppDelegate* delegate = AppDelegate::shared();
        auto* controller = delegate ? qobject_cast<DictationController*>(delegate->dictationController()) : nullptr;
        return controller ? &controller->hotkeyManager() : nullptr;
    };
    meetingServices.analytics = &TelemetryService::capture;
    meetingServices.queueDriveSync = [](const QString& reason) { DriveSyncService::shared().queueFullSync(reason); };
    meetingServices.readKey = &ProviderKeychain::readKey;
    meetingServices.keyPresence = &ProviderKeychain::keyPresence;
    meetingServices.audioDevices = [] {
        // The device probe is given at most 800 ms.
        const MicrophoneProbe::MeetingDevices devices = MicrophoneProbe::meetingDevices(std::chrono::milliseconds(800));
        return MeetingAudioDevices{devices.defaultSource, devices.defaultSinkMonitor};
    };
    // Window titles count as readable whenever an X11 window list can be obtained.
    meetingServices.windowTitlesReadable = [] { return x11Windows().has_value(); };
    // Both detection calls do nothing when the detection service is not installed.
    meetingServices.startDetection = [] {
        if (MeetingDetectionService::isInstalled())
            MeetingDetectionService::shared().requestAuthorizationAndStartMonitoring();
    };
    meetingServices.stopDetection = [] {
        if (MeetingDetectionService::isInstalled())
            MeetingDetectionService::shared().stopMonitoring();
    };
    meetingServices.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    m_meetings = std::make_unique<MeetingsViews>(*m_appState, std::move(meetingServices));
    m_commandPalette = std::make_unique<CommandPaletteViews>(*m_appState, &TelemetryService::capture);
    // Held in a shared_ptr because the onboarding views receive the same object.
    m_permissions = std::make_shared<LinuxPermissionChecks>();
    SettingsServices settings;
    settings.version = QCoreApplication::applicationVersion();
    settings.tutorialsUrl = helpPage(SupportEndpoints::current(), shippedHelpFiles());
    settings.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    settings.shortcutHeldByAnotherApp = &x11ChordHeldByAnotherApp;
    // Searches for the LiveDictation child on every call; returns nullopt when there is none.
    settings.desktopShortcuts = [this]() -> std::optional<DesktopShortcutBinding> {
        const auto* dictation = m_appState->findChild<LiveDictation*>();
        return dictation ? dictation->desktopShortcutBinding() : std::nullopt;
    };
    settings.clips = &DictationAudioStore::shared();
    settings.systemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // Returns null until the delegate exists.
    settings.updater = [this]() -> SoftwareUpdater* { return m_delegate ? m_delegate->updater() : nullptr; };
    settings.checkForUpdates = [this] { checkForUpdates(); };
    settings.updateMediaTool = &checkMediaToolForUpdate;
    // Both offers are decided once, at construction.
    settings.driveOffered = GoogleDriveOAuthConfig::credentials().has_value();
    settings.usageDataOffered = !SupportEndpoints::current().analyticsURL.isEmpty();
    settings.connectDrive = [] { DriveSyncService::shared().connectGoogleDrive(); };
    settings.syncDrive = [](const QString& reason) { DriveSyncService::shared().queueFullSync(reason); };
    settings.disconnectDrive = [] { DriveSyncService::shared().disconnectGoogleDrive(); };
    settings.speech = TTSSettingsTarget::live();
    settings.keys = &ProviderCredentialStore::backend();
    // When a provider is given, only that provider's cached voices are invalidated; then all
    // catalogs are warmed again in either case.
    settings.voiceKeyChanged = [](std::optional<TTSProviderID> voices) {
        if (voices)
            TTSVoiceCatalog::shared().invalidate(*voices);
        TTSVoiceCatalog::shared().warmAll();
    };
    settings.testConnection = [](LLMProvider provider, std::optional<QString> key, QString model,
                                 std::optional<QString> host) {
        return SummarizationService::testConnection(provider, key, model, host);
    };
    m_settings = std::make_unique<SettingsViews>(*m_appState, std::move(settings));
    // The model manager is passed as a getter, so onboarding reads the state's current one on each
    // call.
    m_onboarding = std::make_unique<OnboardingViews>(
        *m_appState, m_permissions, [this] { return m_appState->services().modelManager; },
        &TelemetryService::capture, QCoreApplication::applicationVersion());
}

// Defined here, where every member type is complete. Members are destroyed in reverse declaration
// order, so the engine goes first and the colour scheme last.
WendleApp::~WendleApp() = default;

bool WendleApp::start()
{
    // The delegate's launch step runs before the tray icon is shown.
    m_delegate->applicationDidFinishLaunching();
    m_tray->show();

    // The engine is created only here, after every view object exists.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Ctrl+Q in the window quits through the application's normal path.
    connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    // Every page and card asks these for its view models, passing itself:
    // each model is the child of the view that asked and ends with it, so a
    // page that is gone does nothing (ViewModelOwnership.h). Only the models
    // of the app's own lifetime (tray, dock, update toast) are owned here.
    registerShellViews(m_engine->rootContext(), this, m_navigation.get(), m_palette.get());
    // Support views are created here rather than in the constructor, and need the user driver.
    m_supportViews = std::make_unique<SupportViews>(*m_appState, *m_userDriver, QCoreApplication::applicationVersion());
    m_supportViews->registerIn(m_engine->rootContext());
    // Set only once the support views exist, because the check calls into them.
    m_navigation->setWhatsNewCheck([this] { m_supportViews->checkWhatsNew(); });
    m_research->registerIn(m_engine->rootContext());
    m_notes->registerIn(m_engine->rootContext());
    m_meetings->registerIn(m_engine->rootContext());
    m_commandPalette->registerIn(m_engine->rootContext());
    m_onboarding->registerIn(m_engine->rootContext());
    // The two empty entries are left default. webEngineReady reports what main marked after
    // initialising the web engine.
    m_api = std::make_unique<APIViews>(
        APIPageServices{&m_appState->store(), &liveAPIServerCoordinator(m_appState->store()),
                        [] { return APIBearerToken::shared().known(); },
                        [] { return APIBearerToken::shared().regenerate(); }, {}, {},
                        [] { return APIBearerToken::shared().keeping(); },
                        [] { APIBearerToken::shared().keep(); }, &KeyringUnlock::shared()},
        APIViews::webEngineReady());
    m_api->registerIn(m_engine->rootContext());
    m_settings->registerIn(m_engine->rootContext());
    registerSpeechViews(m_engine->rootContext(), m_appState.get());
    // Shares the transcription service, model manager and read-aloud player with the other pages.
    m_transcribe = std::make_unique<TranscribeViews>(*m_appState, *m_transcriptions, m_appState->services().modelManager,
                                                     &fetchLiveMediaMetadata, &TelemetryService::capture,
                                                     m_readAloud.get());
    m_transcribe->registerIn(m_engine->rootContext());
    // Loaded only after every view set is registered, so the QML finds all of them at load time.
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/Main.qml")));
    // There is no window when nothing loaded or when the first root object is not a QQuickWindow.
    // start() then returns false and main exits with 1.
    auto* window = m_engine->rootObjects().isEmpty() ? nullptr
                                                     : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    if (!window) {
        WendleLog::log(QStringLiteral("[App] the main window failed to load"));
        return false;
    }
    // The wiring installs the shared services at the first showing and only
    // refreshes at later ones.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            m_wiring->run();
    });
    m_traylessCloseNotice->watch(window);
    window->show();
    // When the store reports a copy kept aside, a notice window shows the heading and message from
    // StoreProblems::setAside, after the main window is shown.
    if (m_appState->store().keptAsideAs()) {
        const StoreProblems::Notice notice = StoreProblems::setAside(m_appState->store());
        showNoticeWindow(*m_engine, notice.heading, notice.message, {});
    }
    return true;
}

// The settings flag is always set, but the window is raised and activated only if it is currently
// visible.
void WendleApp::openSettings()
{
    m_appState->setShouldNavigateToSettings(true);
    if (QWindow* window = AppDelegate::mainWindow(); window && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

// Forwards to the delegate.
void WendleApp::checkForUpdates() { m_delegate->checkForUpdates(); }

// Opening the window consists only of switching the delegate's activation policy to regular.
void WendleApp::openMainWindow() { m_delegate->setActivationPolicy(AppDelegate::ActivationPolicy::regular); }

// The command is logged first, then handed to the state's LiveDictation child. When there is no
// such child, the command is only logged.
void WendleApp::handleCommand(const QString& command)
{
    WendleLog::log(QStringLiteral("[App] another launch sent the command ") + command);
    if (auto* dictation = m_appState->findChild<LiveDictation*>())
        dictation->handleCommand(command);
}

// Tells the delegate whether the main window is currently visible, which decides how it handles
// the reopen.
void WendleApp::handleSecondLaunch()
{
    WendleLog::log(QStringLiteral("[App] another launch asked this instance to come forward"));
    const QWindow* window = AppDelegate::mainWindow();
    m_delegate->applicationShouldHandleReopen(window && window->isVisible());
}
