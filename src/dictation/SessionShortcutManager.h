#pragma once

#include "dictation/HotkeyManaging.h"
#include "dictation/ShortcutBackend.h"

#include <QObject>

// The shortcut matcher of a Wayland session, where no app may watch the
// keyboard: the desktop reports the shortcuts itself, as presses and
// releases of the push-to-talk and hands-free shortcuts (the GlobalShortcuts
// portal), or as commands of a key the user bound in the desktop's settings
// (`wendle --start-dictation`, `--stop-dictation`, `--toggle-dictation`).
// Same modes as the X11 matcher; no double-Control gesture.
class SessionShortcutManager final : public QObject, public HotkeyManaging {
    Q_OBJECT
public:
    using Slot = ShortcutBackend::Slot;

    explicit SessionShortcutManager(QObject* parent = nullptr);

    HotkeyRecordingMode recordingMode() const override { return mode_; }
    void setup(const HotkeyConfig& config) override;
    void applyConfig(const HotkeyConfig& config) override;
    void resetRecordingState() override;
    void pause() override;
    void resume() override;
    void setCaptureSuspended(bool suspended) override;
    void reinstallMonitors() override;

    // A shortcut went down or up.
    void press(Slot slot, const QString& source);
    void release(Slot slot, const QString& source);
    // Ends whatever recording runs (the stop command).
    void stop(const QString& source);

    // A command of the single-instance channel; false for one it does not know.
    bool handleCommand(const QString& command);

private:
    bool ignoring() const { return paused_ || captureSuspended_; }
    void stopRecording(const QString& reason);

    HotkeyRecordingMode mode_ = HotkeyRecordingMode::idle;
    bool paused_ = false;
    bool captureSuspended_ = false;
};
