/*
 * Keeps the same idle, push-to-talk and continuous mode for shortcuts the desktop itself holds.
 * Presses, releases and stops arrive through press, release, stop and handleCommand instead of
 * from watched keys. It has no monitors, grabs or poll. setup reports no registration failure, and
 * a config change only ends a running recording. Events are dropped while ignoring() is true.
 */
#include "dictation/SessionShortcutManager.h"

#include "base/WendleLog.h"

SessionShortcutManager::SessionShortcutManager(QObject* parent) : QObject(parent) {}

void SessionShortcutManager::setup(const HotkeyConfig&)
{
    WendleLog::log(QStringLiteral("HotkeyManager setup complete (shortcuts come from the desktop)"));
    // The config is ignored, and the failure callback always gets false.
    if (onChordRegistrationFailed)
        onChordRegistrationFailed(false);
}

void SessionShortcutManager::applyConfig(const HotkeyConfig&)
{
    // The desktop holds the bindings; a changed configuration only ends a
    // recording that was started under the old one.
    if (mode_ != HotkeyRecordingMode::idle)
        stopRecording(QStringLiteral("Stopping active recording \u2014 hotkey binding changed mid-recording"));
}

void SessionShortcutManager::resetRecordingState()
{
    // Never calls onRecordingStop, unlike pause and applyConfig.
    mode_ = HotkeyRecordingMode::idle;
    WendleLog::log(QStringLiteral("HotkeyManager recording state reset to idle"));
}

void SessionShortcutManager::pause()
{
    paused_ = true;
    // Pausing ends a running recording with a stop callback.
    if (mode_ != HotkeyRecordingMode::idle)
        stopRecording(QStringLiteral("HotkeyManager paused during a recording"));
    WendleLog::log(QStringLiteral("HotkeyManager paused"));
}

void SessionShortcutManager::resume()
{
    paused_ = false;
    WendleLog::log(QStringLiteral("HotkeyManager resumed"));
}

void SessionShortcutManager::setCaptureSuspended(bool suspended)
{
    if (suspended == captureSuspended_)
        return;
    captureSuspended_ = suspended;
    // Only entering suspension can stop a recording; leaving it changes nothing else.
    if (suspended && mode_ != HotkeyRecordingMode::idle)
        stopRecording(QStringLiteral("HotkeyManager capture suspended during a recording"));
}

void SessionShortcutManager::reinstallMonitors()
{
    resetRecordingState();
}

void SessionShortcutManager::press(Slot slot, const QString& source)
{
    if (ignoring())
        return;
    // A hands-free press starts continuous mode from idle, escalates push-to-talk without a second
    // start, or stops continuous mode.
    if (slot == Slot::handsFree) {
        switch (mode_) {
        case HotkeyRecordingMode::idle:
            mode_ = HotkeyRecordingMode::continuous;
            WendleLog::log(QStringLiteral("Hands-free started via ") + source);
            if (onRecordingStart)
                onRecordingStart();
            break;
        case HotkeyRecordingMode::pushToTalk:
            mode_ = HotkeyRecordingMode::continuous;
            WendleLog::log(QStringLiteral("Escalated to hands-free via ") + source);
            break;
        case HotkeyRecordingMode::continuous:
            stopRecording(QStringLiteral("Hands-free stopped via ") + source);
            break;
        }
        return;
    }
    // A push-to-talk press starts only from idle.
    if (mode_ != HotkeyRecordingMode::idle)
        return;
    mode_ = HotkeyRecordingMode::pushToTalk;
    WendleLog::log(QStringLiteral("Push-to-talk started via ") + source);
    if (onRecordingStart)
        onRecordingStart();
}

void SessionShortcutManager::release(Slot slot, const QString& source)
{
    // A release ends only push-to-talk mode, so after escalation the recording continues.
    if (ignoring() || slot != Slot::pushToTalk || mode_ != HotkeyRecordingMode::pushToTalk)
        return;
    stopRecording(QStringLiteral("Push-to-talk stopped via ") + source);
}

void SessionShortcutManager::stop(const QString& source)
{
    if (ignoring() || mode_ == HotkeyRecordingMode::idle)
        return;
    stopRecording(QStringLiteral("Recording stopped via ") + source);
}

bool SessionShortcutManager::handleCommand(const QString& command)
{
    const QString source = QStringLiteral("command");
    if (command == QLatin1String("start-dictation"))
        press(Slot::pushToTalk, source);
    else if (command == QLatin1String("stop-dictation"))
        stop(source);
    else if (command == QLatin1String("toggle-dictation"))
        press(Slot::handsFree, source);
    else
        return false;
    // True for the three known commands, even when ignoring() drops them.
    return true;
}

void SessionShortcutManager::stopRecording(const QString& reason)
{
    // The mode is set to idle before the callback, so a callback that reads recordingMode sees
    // idle.
    mode_ = HotkeyRecordingMode::idle;
    WendleLog::log(reason);
    if (onRecordingStop)
        onRecordingStop();
}
