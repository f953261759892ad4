#pragma once

#include "shell/AppDelegate.h"
#include "shell/StartupWiring.h"
#include "transcribe/records/MediaToolUpdate.h"

#include <QCoroTask>
#include <QVariantMap>

#include <functional>
#include <memory>

class DefaultsStore;
class FileTranscriptionService;
struct MediaMetadata;
class NotificationCenter;
class ModelManaging;
struct AppStateServices;

// The services of this build as the launch sequence and the start-up wiring
// reach them. Services that have not been built yet stay empty.
LaunchServices liveLaunchServices(DefaultsStore& defaults);
WiringServices liveWiringServices(NotificationCenter* notifications);

// The app's file transcription queue over its media download tools, with the
// recogniser of `models`; set up with the central state by the start-up wiring.
std::unique_ptr<FileTranscriptionService> makeLiveFileTranscriptionService(ModelManaging* models);
// A link's title, duration and the like, read through the same media tools.
QCoro::Task<MediaMetadata> fetchLiveMediaMetadata(QString url);

// Installs the app's model manager over the store (the model hub's address is
// read from WENDLE_MODEL_HUB_URL, the public hub when unset) and hands it, with
// the clip purge, to the central state's services.
void installLiveAppStateServices(DefaultsStore& store, AppStateServices& services);

// Installs the app's shared model manager with its live parts over the store.
// Kept in a file of its own: the manager's headers and the central state's
// cannot share a translation unit.
// `analytics` receives the manager's usage events.
ModelManaging& installLiveModelManager(DefaultsStore& store,
                                       std::function<void(const QString&, const QVariantMap&)> analytics);
// The media download tool's update check the user asked for ("Update" or
// "Install" in the settings): made now, whenever the last one was.
QCoro::Task<MediaToolUpdate> checkMediaToolForUpdate();

// The installed shared model manager.
ModelManaging& sharedModelManager();
