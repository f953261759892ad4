#pragma once

#include "models/ModelManager.h"

class DefaultsStore;

// Reads and writes of the manager's records in the app's defaults store.
SettingsAccess defaultsStoreAccess(DefaultsStore& store);

// The model manager's parts as the app runs them: our Whisper engine fetching
// from the public hub into <app data>/Models/Whisper, the cloud client over
// the credential store, the language catalogue, and the speech toolkit as it
// stands on Linux (not available yet). The app hands in its defaults store
// and its analytics.
ModelManagerDependencies liveModelManagerDependencies(SettingsAccess settings, AnalyticsCapture analytics);
