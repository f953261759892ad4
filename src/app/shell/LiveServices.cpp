#include "app/shell/LiveServices.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyMigration.h"
#include "app/WendleLog.h"
#include "app/shell/LiveDictation.h"
#include "dictation/DictationController.h"
#include "app/shell/ModelReadiness.h"
#include "dictation/DictationAudioStore.h"
#include "models/ModelManaging.h"
#include "support/TelemetryService.h"
#include "textproc/GrammarCorrector.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <memory>

namespace {

// The credential store lives for the whole process; the validation run only
// borrows it.
std::shared_ptr<UnifiedKeyStore> borrowedKeyStore()
{
    return std::shared_ptr<UnifiedKeyStore>(&ProviderCredentialStore::backend(), [](UnifiedKeyStore*) {});
}

}  // namespace

LaunchServices liveLaunchServices(DefaultsStore& defaults)
{
    LaunchServices services;
    services.initializeTelemetry = [&defaults] { TelemetryService::initialize(defaults); };
    services.appLaunched = &TelemetryService::appLaunched;
    services.updateApplied = &TelemetryService::updateApplied;
    services.meetingDetectionAccepted = &TelemetryService::meetingDetectionAccepted;
    services.meetingDetectionDismissed = &TelemetryService::meetingDetectionDismissed;
    services.migrateProviderKeys = [&defaults] {
        LiveLegacyKeyReader reader;
        ProviderKeyMigration::runSyncPhase(reader, ProviderCredentialStore::backend(), defaults,
                                           &TelemetryService::providerKeysMigrated);
    };
    services.warmUpGrammar = [] { GrammarCorrector::warmUp(); };
    // Made here, on the main thread, and only used by the background part.
    DictationAudioStore& clips = DictationAudioStore::shared();
    services.pruneDictationClips = [&clips] { clips.pruneOlderThan(7); };
    services.validateProviderKeys = [&defaults] {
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
    ModelManaging& models = installLiveModelManager(store, &TelemetryService::capture);
    services.modelManager = &models;
    services.reconfigureVocabularyBiasing = [&models](const PersonalDictionary& dictionary) {
        QCoro::connect(models.reconfigureVocabularyBiasing(dictionary), qApp, [] {});
    };
    // Made here, on the main thread; the purge itself runs off it.
    DictationAudioStore& clips = DictationAudioStore::shared();
    services.purgeDictationClips = [&clips] { clips.purgeAll(); };
}

WiringServices liveWiringServices()
{
    // The services of meetings, files, drive and speech join here as they are
    // installed.
    WiringServices services;
    services.createDictationController = [](AppState& state) -> QObject* {
        return &(new LiveDictation(state))->controller();  // owned by the state
    };
    services.downloadedModels = [] { return sharedModelManager().downloadedModels(); };
    services.refreshCloudProviderKeys = [](AppState& state) { state.refreshCloudProviderKeys(); };
    services.ensureModelReady = [](AppState& state) {
        QCoro::connect(ModelReadiness::ensureModelReady(&state), &state, [] {});
    };
    return services;
}
