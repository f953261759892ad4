#pragma once

#include "dictation/HotkeyManaging.h"
#include "dictation/ShortcutBackend.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

// Turns the two global shortcuts into start and stop requests. Modifier-only
// bindings are matched from the backend's modifier watch; keyed bindings are
// grabbed. A poll catches releases that were never reported.
class HotkeyManager final : public QObject, public HotkeyManaging {
    Q_OBJECT
public:
    // Monotonic milliseconds; injectable so the double-Control window is testable.
    using Clock = std::function<qint64()>;

    explicit HotkeyManager(std::unique_ptr<ShortcutBackend> backend, QObject* parent = nullptr);
    ~HotkeyManager() override;

    HotkeyRecordingMode recordingMode() const override { return mode_; }
    void setup(const HotkeyConfig& config) override;
    void applyConfig(const HotkeyConfig& config) override;
    void resetRecordingState() override;
    void pause() override;
    void resume() override;
    void setCaptureSuspended(bool suspended) override;
    void reinstallMonitors() override;

    const HotkeyConfig& config() const { return config_; }
    bool isPaused() const { return paused_; }
    bool isCaptureSuspended() const { return captureSuspended_; }
    bool isPollRunning() const { return stalePoll_.isActive(); }
    ShortcutBackend& backend() { return *backend_; }

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setPollInterval(std::chrono::milliseconds interval) { stalePoll_.setInterval(interval); }

    // A command of a later launch, for a key bound in the window manager
    // ("toggle-dictation", "start-dictation", "stop-dictation"): the
    // hands-free shortcut, a push-to-talk start, a stop. False for a command
    // it does not know.
    bool handleCommand(const QString& command);

    // Exposed for the poll's tick; also called by tests that drive the poll.
    void checkStaleModifier();

private:
    void handleModifierChange(const HotkeyModifierSet& held, const QString& source);
    void handleChordEvent(ShortcutBackend::Slot slot, bool isDown);
    void fireHandsFree(const QString& source);
    void detectDoubleControlTap(const HotkeyModifierSet& held);
    void installMonitors();
    void removeAllMonitors();
    void refreshChordRegistration();
    void suspendMatching();
    void resumeMatching();
    void startStalePoll();
    void stopStalePoll();
    void emitStart();
    void emitStop();

    std::unique_ptr<ShortcutBackend> backend_;
    HotkeyConfig config_ = HotkeyConfig::defaultConfig();
    bool paused_ = false;
    bool captureSuspended_ = false;
    bool controlWasDown_ = false;
    std::optional<qint64> lastControlTapMs_;
    HotkeyRecordingMode mode_ = HotkeyRecordingMode::idle;
    bool pushToTalkHeld_ = false;
    bool handsFreeHeld_ = false;
    bool handsFreeSuppressedUntilRelease_ = false;
    bool monitorsInstalled_ = false;
    QTimer stalePoll_;
    Clock clock_;
};

// Whether `binding` is satisfied by the held modifiers (extra ones are
// ignored) and, for a keyed binding, its key being down.
bool hotkeyMatches(const HotkeyBinding& binding, const HotkeyModifierSet& held, bool keyIsDown);
