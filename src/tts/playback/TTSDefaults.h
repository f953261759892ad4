#pragma once

#include "tts/TTSTelemetry.h"
#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSVoice.h"

class DefaultsStore;
class TTSAudioCache;
class TTSEngineRegistry;
class TTSPlaybackController;
class TTSVoiceCatalog;

// The user's stored speech choices ("tts.defaultProviderID",
// "tts.defaultVoiceID", "tts.defaultSpeed", "tts.defaultExportFormat",
// "tts.cacheMaxBytes") and the engine they drive. Main thread.
struct TTSSettingsTarget {
    DefaultsStore* store = nullptr;
    TTSPlaybackController* controller = nullptr;
    TTSAudioCache* cache = nullptr;
    TTSVoiceCatalog* catalog = nullptr;
    TTSEngineRegistry* registry = nullptr;
    const TTSTelemetry* telemetry = nullptr;

    // The app's shared objects.
    static TTSSettingsTarget live();
};

namespace TTSDefaults {

// Applies the stored voice, speed and cache cap once the default provider
// has listed its voices; the catalogue starts fetching every provider. Never
// writes the store back.
void hydrateController(TTSSettingsTarget target);

}  // namespace TTSDefaults

namespace TTSPreferences {

void commitVoice(const TTSSettingsTarget& target, const TTSVoice& voice);
void commitSpeed(const TTSSettingsTarget& target, double speed);
void commitFormat(const TTSSettingsTarget& target, TTSAudioFormat format);

// The stored export format; mp3 when absent or unknown.
TTSAudioFormat storedFormat(const DefaultsStore& store);

}  // namespace TTSPreferences
