/*
 * Fills the launch and wiring service tables with this build's implementations; each entry is a
 * function the launch sequence or the start-up wiring calls later. What the entries capture by
 * reference (the defaults store, the clip store) must outlive those calls, and the wiring entries
 * install process-wide services before handing them the central state.
 */
#include "app/shell/LiveServices.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyMigration.h"
#include "app/WendleLog.h"
#include "app/shell/ModelReadiness.h"
#include "dictation/DictationAudioStore.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/detection/LiveDetectionSources.h"
#include "meetings/recording/MeetingRecorder.h"
#include "textproc/GrammarCorrector.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <memory>

namespace {

// The credential store lives for the whole process; the validation run only
// borrows it.
std::shared_ptr<UnifiedKeyStore> borrowedKeyStore()
{
    // The no-op deleter keeps the shared_ptr from ever deleting the store it points at.
    return std::shared_ptr<UnifiedKeyStore>(&ProviderCredentialStore::backend(), [](UnifiedKeyStore*) {});
}

}  // namespace

LaunchServices liveLaunchServices(DefaultsStore& defaults)
{
    LaunchServices services;
    // The synchronous migration phase, run to completion in the caller.
    services.migrateProviderKeys = [&defaults] {
        LiveLegacyKeyReader reader;
        ProviderKeyMigration::runSyncPhase(reader, ProviderCredentialStore::backend(), defaults, {});
    };
    services.warmUpGrammar = [] { GrammarCorrector::warmUp(); };
    // Made here, on the main thread, and only used by the background part.
    DictationAudioStore& clips = DictationAudioStore::shared();
    services.pruneDictationClips = [&clips] { clips.pruneOlderThan(7); };
    // When detection has not been installed yet, the dismissal is dropped.
    services.recordMeetingDismissal = [](const QString& appKey) {
        if (MeetingDetectionService::isInstalled())
            MeetingDetectionService::shared().recordDismissal(appKey);
    };
    services.validateProviderKeys = [&defaults] {
        // The validation task runs on asynchronously; the store goes in as a QPointer so the task
        // can notice it was destroyed, and qApp as context only logs completion while the
        // application object exists.
        QCoro::connect(ProviderKeyMigration::runValidationPhase(
                           std::make_shared<LiveLegacyKeyReader>(), borrowedKeyStore(),
                           std::make_shared<LiveKeyValidator>(), QPointer<DefaultsStore>(&defaults),
                           {}),
                       qApp, [] { WendleLog::log(QStringLiteral("[ProviderKeys] validation phase finished")); });
    };
    return services;
}

WiringServices liveWiringServices(NotificationCenter* notifications)
{
    // The dictation controller and the services of meetings, files, drive and
    // speech join here as they are installed.
    WiringServices services;
    services.refreshCloudProviderKeys = [](AppState& state) { state.refreshCloudProviderKeys(); };
    services.giveMeetingPipelineState = [](AppState& state) {
        MeetingPipelineDependencies meetings;
        meetings.queueDriveSync = state.services().queueDriveSync;
        // Builds a fresh pipeline service with the state's drive-sync queue and installs it as the
        // shared one before giving it the state.
        MeetingPipelineService::installShared(std::make_unique<MeetingPipelineService>(std::move(meetings)));
        MeetingPipelineService::shared().setAppState(&state);
    };
    services.setUpMeetingDetection = [notifications](AppState& state) {
        MeetingDetectionDependencies detection;
        // The same process id goes both to the microphone monitor and to the service.
        const qint64 ownPid = QCoreApplication::applicationPid();
        detection.mic = makePulseMicActivityMonitor(ownPid);
        detection.runningApps = runningMeetingApps;
        detection.windows = x11Windows;
        detection.notifications = notifications;
        // Asked at each check, so it reflects the recorder at that moment.
        detection.recorderActive = [] { return MeetingRecorder::shared().isRecording(); };
        detection.ownPid = ownPid;
        MeetingDetectionService::installShared(std::make_unique<MeetingDetectionService>(std::move(detection)));
        MeetingDetectionService::shared().setup(state);
    };
    services.ensureModelReady = [](AppState& state) {
        // The empty callback ignores the result; the state as context ties the connection to the
        // state's lifetime.
        QCoro::connect(ModelReadiness::ensureModelReady(&state), &state, [] {});
    };
    return services;
}
