/*
 * Builds the local API server's coordinator once, over live transcription, catalog, speech and
 * playback adapters, and installs it as the shared one. Later calls return the installed one, and
 * applying the settings always goes through this entry point.
 */
#include "shell/LiveAPIServer.h"

#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/live/LiveAPIServices.h"
#include "base/Paths.h"
#include "shell/LiveServices.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoreApplication>

namespace {

// The services outlive the coordinator that points at them.
struct LiveAPIServices : QObject {
    // The adapters take the shared model manager, the voice catalog, the engine registry and the
    // playback controller. The catalog and the player get getters in place of direct references.
    explicit LiveAPIServices(QObject* parent)
        : QObject(parent)
        , transcription(sharedModelManager())
        , catalog(sharedModelManager(), [] () -> TTSVoiceCatalog& { return TTSVoiceCatalog::shared(); },
                  TTSEngineRegistry::shared())
        , speech(TTSEngineRegistry::shared())
        , player([] () -> TTSPlaybackController& { return TTSPlaybackController::shared(); })
    {
    }
    LiveTranscriptionAdapter transcription;
    LiveCatalogAdapter catalog;
    LiveSpeechAdapter speech;
    LiveSpeechPlayback player;
};

}  // namespace

APIServerCoordinator& liveAPIServerCoordinator(DefaultsStore& store)
{
    // Once a coordinator is installed it is returned, and the store passed in later is not used.
    if (APIServerCoordinator* existing = APIServerCoordinator::shared())
        return *existing;
    // Parented to the application object, which deletes it with the app.
    auto* services = new LiveAPIServices(qApp);
    APIServerCoordinator::Dependencies deps;
    deps.store = &store;
    deps.services = APIServiceSet{&services->transcription, &services->speech, &services->catalog, &services->player};
    deps.token = &APIBearerToken::shared();
    deps.resourceFolder = Paths::bundledFilesDirectory();
    deps.appVersion = QCoreApplication::applicationVersion();
    // The coordinator is a Qt child of the services object, so the two live and go together.
    auto* coordinator = new APIServerCoordinator(std::move(deps), services);
    // Installed before returning, so the next call finds it through shared().
    APIServerCoordinator::installShared(coordinator);
    return *coordinator;
}

void applyLiveAPIServerConfig(DefaultsStore& store)
{
    // The first call here also builds the coordinator.
    liveAPIServerCoordinator(store).applyConfig();
}
