/*
 * Assembles the callbacks through which the launch sequence, the start-up wiring and file
 * transcription reach the live services of the process. Each builder fills a plain struct of
 * std::function members. Most closures reach process-wide singletons such as telemetry, the
 * credential store, the model manager and the meeting, drive and speech services only when they
 * are called. The media download tool is made lazily by mediaTool() on first use, and update
 * checks, file transcription and metadata reads all share it. Closures that capture the defaults
 * store or the notification center rely on those objects outliving the returned structs, and
 * asynchronous work started with QCoro::connect has its completion callback tied to qApp or the
 * state.
 */
#include "shell/LiveServices.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "base/Paths.h"
#include "app/ProviderKeyMigration.h"
#include "base/WendleLog.h"
#include "shell/LiveAPIServer.h"
#include "shell/LiveDictation.h"
#include "shell/LiveFormatting.h"
#include "dictation/DictationController.h"
#include "shell/ModelReadiness.h"
#include "dictation/DictationAudioStore.h"
#include "drive/DriveSyncService.h"
#include "drive/DriveTempFiles.h"
#include "models/ModelManaging.h"
#include "meetings/MeetingPipelineErrors.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/SummarizationService.h"
#include "meetings/detection/LiveDetectionSources.h"
#include "meetings/recording/MeetingRecorder.h"
#include "support/TelemetryService.h"
#include "textproc/GrammarCorrector.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/YTDLPManager.h"
#include "tts/TTSTempFileCleanup.h"
#include "tts/playback/TTSDefaults.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QCoroTask>

#include <memory>

#include <unistd.h>

namespace {

// The credential store lives for the whole process; the validation run only
// borrows it.
std::shared_ptr<UnifiedKeyStore> borrowedKeyStore()
{
    // The deleter does nothing, so when the validation phase drops its last copy, the process-wide
    // backend is left in place.
    return std::shared_ptr<UnifiedKeyStore>(&ProviderCredentialStore::backend(), [](UnifiedKeyStore*) {});
}

// The media download tools of this process, owned by the application object.
YTDLPManager& mediaTool()
{
    // This function-local static is null on the first call and goes null again if the application
    // object deletes the tool, and either case builds a fresh tool.
    static QPointer<YTDLPManager> tool;
    if (!tool) {
        YTDLPSettings settings;
        settings.toolsFolder = Paths::wendleDataDirectory();
        // The folder is per user, so for uid 1000 the temp path gets the prefix followed by 1000.
        settings.tempDirectory = QDir::tempPath() + QStringLiteral("/Wendle-") + QString::number(::getuid());
        // The release hosts can be replaced (the tests point them at loopback).
        if (const QString api = qEnvironmentVariable("WENDLE_GITHUB_API_URL"); !api.isEmpty())
            settings.apiHost = QUrl(api);
        if (const QString web = qEnvironmentVariable("WENDLE_GITHUB_URL"); !web.isEmpty())
            settings.downloadHost = QUrl(web);
        DefaultsStore& store = DefaultsStore::standard();
        // The tool reads every key as a string, and an unset key comes back as an empty string.
        settings.value = [&store](const QString& key) { return QVariant(store.string(key).value_or(QString())); };
        settings.setValue = [&store](const QString& key, const QVariant& value) {
            // Dates are stored as ISO text with milliseconds, so they survive being kept as
            // strings, and any other value is stored through toString().
            store.setString(key, value.typeId() == QMetaType::QDateTime ? value.toDateTime().toString(Qt::ISODateWithMs)
                                                                        : value.toString());
        };
        settings.analytics = &TelemetryService::capture;
        // Parenting to qApp makes the application object the owner, and the QPointer above notices
        // when it is deleted.
        tool = new YTDLPManager(std::move(settings), qApp);
    }
    return *tool;
}

}  // namespace

QCoro::Task<MediaToolUpdate> checkMediaToolForUpdate()
{
    // This is the user-requested check, unlike the default check started by the wiring's
    // checkMediaToolUpdate.
    return mediaTool().checkForUpdate(YTDLPManager::UpdateCheck::requested);
}

LaunchServices liveLaunchServices(DefaultsStore& defaults)
{
    LaunchServices services;
    // These closures hold `defaults` by reference, so the store must outlive the returned
    // services.
    services.initializeTelemetry = [&defaults] { TelemetryService::initialize(defaults); };
    services.appLaunched = &TelemetryService::appLaunched;
    services.updateApplied = &TelemetryService::updateApplied;
    services.meetingDetectionAccepted = &TelemetryService::meetingDetectionAccepted;
    services.meetingDetectionDismissed = &TelemetryService::meetingDetectionDismissed;
    // The sync phase reads the old keys and writes them to the credential store at once, reporting
    // through the telemetry callback.
    services.migrateProviderKeys = [&defaults] {
        LiveLegacyKeyReader reader;
        ProviderKeyMigration::runSyncPhase(reader, ProviderCredentialStore::backend(), defaults,
                                           &TelemetryService::providerKeysMigrated);
    };
    services.warmUpGrammar = [] { GrammarCorrector::warmUp(); };
    // Made here, on the main thread, and only used by the background part.
    DictationAudioStore& clips = DictationAudioStore::shared();
    // The store is fetched now, so the closure only holds the reference and never calls shared()
    // from the background.
    services.pruneDictationClips = [&clips] { clips.pruneOlderThan(7); };
    services.recordMeetingDismissal = [](const QString& appKey) {
        // A dismissal that arrives before detection is installed is dropped.
        if (MeetingDetectionService::isInstalled())
            MeetingDetectionService::shared().recordDismissal(appKey);
    };
    services.sweepTTSTempFiles = [] { TTSTempFileCleanup::sweep(); };
    services.applyAPIServerConfig = [&defaults] { applyLiveAPIServerConfig(defaults); };
    services.validateProviderKeys = [&defaults] {
        // The reader and validator are held by shared_ptr and the store by QPointer, so the
        // asynchronous phase keeps what it needs alive and can see whether the store has gone;
        // only a finish log line is attached.
        QCoro::connect(ProviderKeyMigration::runValidationPhase(
                           std::make_shared<LiveLegacyKeyReader>(), borrowedKeyStore(),
                           std::make_shared<LiveKeyValidator>(), QPointer<DefaultsStore>(&defaults),
                           &TelemetryService::providerKeysMigrated),
                       qApp, [] { WendleLog::log(QStringLiteral("[ProviderKeys] validation phase finished")); });
    };
    return services;
}

void installLiveAppStateServices(DefaultsStore& store, AppStateServices& services)
{
    // The manager is installed first, so modelManager and the biasing closure point at the
    // installed shared instance.
    ModelManaging& models = installLiveModelManager(store, &TelemetryService::capture);
    services.modelManager = &models;
    services.reconfigureVocabularyBiasing = [&models](const PersonalDictionary& dictionary) {
        // The task runs with qApp as its context, and its result is discarded.
        QCoro::connect(models.reconfigureVocabularyBiasing(dictionary), qApp, [] {});
    };
    // Made here, on the main thread; the purge itself runs off it.
    DictationAudioStore& clips = DictationAudioStore::shared();
    // Only this closure calls purgeAll(), and it uses the store fetched here.
    services.purgeDictationClips = [&clips] { clips.purgeAll(); };
    services.prewarmFormatter = &prewarmSharedFormattingService;
}

WiringServices liveWiringServices(NotificationCenter* notifications)
{
    // The services of meetings, files, drive and speech join here as they are
    // installed.
    WiringServices services;
    services.createDictationController = [notifications](AppState& state) -> QObject* {
        // The caller receives the controller inside the new LiveDictation, not the LiveDictation
        // itself.
        return &(new LiveDictation(state, notifications))->controller();  // owned by the state
    };
    services.downloadedModels = [] { return sharedModelManager().downloadedModels(); };
    services.refreshCloudProviderKeys = [](AppState& state) { state.refreshCloudProviderKeys(); };
    services.installMeetingPipeline = [](AppState& state) {
        MeetingPipelineDependencies meetings;
        // This copies whatever queueDriveSync the state's services hold at this moment, so it must
        // already be set or the pipeline receives an empty function.
        meetings.queueDriveSync = state.services().queueDriveSync;
        meetings.analytics = &TelemetryService::capture;
        MeetingPipelineService::installShared(std::make_unique<MeetingPipelineService>(std::move(meetings)));
        // The state is given to the shared pipeline only after installShared, because shared()
        // must resolve to the new service.
        MeetingPipelineService::shared().setAppState(&state);
    };
    services.installMeetingDetection = [notifications](AppState& state) {
        MeetingDetectionDependencies detection;
        // The same pid goes to the microphone monitor and to the service, so both know which
        // process is the app itself.
        const qint64 ownPid = QCoreApplication::applicationPid();
        detection.mic = makePulseMicActivityMonitor(ownPid);
        detection.runningApps = runningMeetingApps;
        detection.windows = x11Windows;
        detection.notifications = notifications;
        // Asked on each call, so it reflects the recorder at that moment.
        detection.recorderActive = [] { return MeetingRecorder::shared().isRecording(); };
        detection.ownPid = ownPid;
        detection.analytics = &TelemetryService::capture;
        MeetingDetectionService::installShared(std::make_unique<MeetingDetectionService>(std::move(detection)));
        // setup() runs on the shared instance after installation, so it must not be called before
        // installShared.
        MeetingDetectionService::shared().setup(state);
    };
    services.replaceFormattingService = &replaceSharedFormattingService;
    services.ensureModelReady = [](AppState& state) {
        // Using the state as the context ties the task's completion to the state's lifetime, and
        // the result is discarded.
        QCoro::connect(ModelReadiness::ensureModelReady(&state), &state, [] {});
    };
    services.hydrateTTSDefaults = [] {
        // The static makes one network manager on the first call, owned by qApp, and later
        // hydrations reuse it.
        static QNetworkAccessManager* network = new QNetworkAccessManager(qApp);
        TTSEngineRegistry::shared().setCloudContext(TTSCloudContext::live(network));
        TTSTelemetry::shared().setCapture(&TelemetryService::capture);
        TTSDefaults::hydrateController(TTSSettingsTarget::live());
    };
    // This is the default update check, unlike the requested kind in checkMediaToolForUpdate.
    services.checkMediaToolUpdate = [] { QCoro::connect(mediaTool().checkForUpdate(), qApp, [] {}); };
    services.giveDriveSyncState = [](AppState& state) {
        // The telemetry hooks are set before the state is handed over, so connection events from
        // that point on are reported.
        DriveSyncService::setSharedTelemetry({&TelemetryService::googleDriveConnected,
                                              &TelemetryService::googleDriveConnectFailed,
                                              &TelemetryService::googleDriveDisconnected});
        DriveSyncService::shared().setAppState(&state);
    };
    services.cleanupDriveSyncTempFiles = [] { DriveTempFiles::cleanupStaleTempFiles(); };
    // This runs only on a call, which the wiring orders after the other drive steps it needs.
    services.recoverInterruptedDriveSync = [] { DriveSyncService::shared().recoverInterruptedSyncIfNeeded(); };
    return services;
}

std::unique_ptr<FileTranscriptionService> makeLiveFileTranscriptionService(ModelManaging* models)
{
    FileTranscriptionDependencies deps;
    deps.models = models;
    // Each call looks the tool up again through mediaTool() instead of capturing it.
    deps.pipeline.media.ensureInstalled = [](std::shared_ptr<CancellationToken> cancel) {
        return mediaTool().ensureInstalled(std::move(cancel));
    };
    deps.pipeline.media.extractAudio = [](QString url, QString target, double duration,
                                          std::shared_ptr<CancellationToken> cancel) {
        return mediaTool().extractAudio(std::move(url), std::move(target), duration, std::move(cancel));
    };
    // Read now rather than on use, so building the service creates the media tool if it does not
    // exist yet.
    deps.pipeline.media.downloadFolder = mediaTool().tempDirectory();
    deps.cleanupTempFiles = [](const QSet<QString>& keep) { mediaTool().cleanupTempFiles(keep); };
    // The provider, host and model pass straight to the client's preflight, whose result the
    // service receives.
    deps.preflight = [](LLMProvider provider, std::optional<QString> host, QString model) {
        return LLMClient::preflightIfNeeded(provider, std::move(host), std::move(model));
    };
    deps.pipeline.userFacingError = &MeetingPipelineErrors::userFacingError;
    // The service passes it on to its pipeline and analysis, behind the
    // user's usage-data choice.
    deps.analytics = &TelemetryService::capture;
    return std::make_unique<FileTranscriptionService>(std::move(deps));
}

// A metadata read through the shared media tool, which is created if needed.
QCoro::Task<MediaMetadata> fetchLiveMediaMetadata(QString url) { return mediaTool().fetchMetadata(std::move(url)); }
