#pragma once

#include "app/LLMProvider.h"
#include "app/ProviderCredentialStore.h"
#include "cloud/LLMClient.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class HotkeyManaging;
class MeetingPipelineService;
class MeetingRecording;
class ReadAloudPlayback;

// What the sound server offers a meeting recording.
struct MeetingAudioDevices {
    bool defaultSource = false;       // a default input exists
    bool defaultSinkMonitor = false;  // the default output has a monitor
};

// Everything the meeting screens reach outside the central state. The app
// hands in the live services; tests script them. Empty functions and null
// pointers mean the service is not there.
struct MeetingsServices {
    MeetingRecording* recorder = nullptr;  // not owned
    std::function<MeetingPipelineService*()> pipeline;
    // The dictation shortcuts paused while a meeting records.
    std::function<HotkeyManaging*()> hotkeys;
    std::function<void(const QString& event, const QVariantMap& properties)> analytics;
    std::function<void(const QString& reason)> queueDriveSync;
    // The summary provider's stored key, and whether the keyring answered; it
    // may wait on the keyring, so it is only called on a worker.
    std::function<ProviderCredentialStore::KeyRead(LLMProvider)> readKey;
    // Whether the summary provider has a key, known without reading it; none
    // when that is not known, and the key is read instead.
    std::function<std::optional<bool>(LLMProvider)> keyPresence;
    LLMContext llm = LLMContext::live();
    // Asked on a worker thread before each start.
    std::function<MeetingAudioDevices()> audioDevices;
    // Whether window titles can be read (an X11 display), which browser
    // meeting detection needs.
    std::function<bool()> windowTitlesReadable;
    std::function<void()> startDetection;
    std::function<void()> stopDetection;
    std::function<void(const QString& text)> copyText;
    ReadAloudPlayback* playback = nullptr;  // none: no read-aloud button
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    struct Timing {
        std::chrono::milliseconds windowTitlePoll{2000};
        std::chrono::milliseconds summarySaveDelay{500};
        std::chrono::milliseconds copiedShown{1500};
        std::chrono::milliseconds thanksShown{2000};
        std::chrono::milliseconds elapsedTick{1000};
    } timing;
};
