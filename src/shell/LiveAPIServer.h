#pragma once

class APIServerCoordinator;
class DefaultsStore;

// The app's local API server over the live speech services, built on first
// use and kept for the life of the process (owned by the application
// object). The API explorer script is looked for beside the executable.
APIServerCoordinator& liveAPIServerCoordinator(DefaultsStore& store);

// Starts, restarts or stops it as the settings say.
void applyLiveAPIServerConfig(DefaultsStore& store);
