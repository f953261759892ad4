#pragma once

#include "dictation/records/HotkeyConfig.h"

#include <functional>

// The three states of shortcut matching: nothing held, push-to-talk held,
// or a hands-free recording that only another press ends.
enum class HotkeyRecordingMode { idle, pushToTalk, continuous };

QString hotkeyRecordingModeText(HotkeyRecordingMode mode);

// What the dictation controller needs of the global-shortcut matcher. All
// calls and callbacks happen on the main thread.
class HotkeyManaging {
public:
    virtual ~HotkeyManaging() = default;

    std::function<void()> onRecordingStart;
    std::function<void()> onRecordingStop;
    std::function<void()> onDoubleControlTap;
    // true when the desktop refused at least one keyed shortcut.
    std::function<void(bool)> onChordRegistrationFailed;

    virtual HotkeyRecordingMode recordingMode() const = 0;
    virtual void setup(const HotkeyConfig& config) = 0;
    virtual void applyConfig(const HotkeyConfig& config) = 0;
    virtual void resetRecordingState() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setCaptureSuspended(bool suspended) = 0;
    virtual void reinstallMonitors() = 0;
};
