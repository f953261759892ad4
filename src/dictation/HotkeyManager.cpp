/*
 * Matches two global dictation shortcuts against keyboard state from a ShortcutBackend and turns
 * them into recording start and stop callbacks through a three-state mode of idle, push-to-talk
 * and continuous. Modifier-only bindings are matched in handleModifierChange from the backend's
 * modifier callback. Keyed bindings are grabbed by the backend and arrive through
 * handleChordEvent. Both paths and handleCommand share mode_ and the held flags. setup must run
 * first, because refreshChordRegistration grabs nothing until monitors are installed. While
 * push-to-talk records, a timer poll rechecks the keys and forces a stop when a release was
 * missed.
 */
#include "dictation/HotkeyManager.h"

#include "base/WendleLog.h"

#include <QPointer>

namespace {

// Two bare Control presses at most this many ms apart count as a double tap. For example, presses
// at 1000 and 1400 fire. Presses at 1000 and 1401 do not, and the second press becomes the new
// first tap.
constexpr qint64 kDoubleControlWindowMs = 400;

QString describe(const HotkeyBinding& binding)
{
    return binding.symbols();
}

QString describe(const std::optional<HotkeyBinding>& binding)
{
    // Hands-free is optional, so an unset binding logs as "Not set".
    return binding ? describe(*binding) : QStringLiteral("Not set");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QString hotkeyRecordingModeText(HotkeyRecordingMode mode)
{
    switch (mode) {
    case HotkeyRecordingMode::idle: return QStringLiteral("idle");
    case HotkeyRecordingMode::pushToTalk: return QStringLiteral("pushToTalk");
    case HotkeyRecordingMode::continuous: return QStringLiteral("continuous");
    }
    // Reached only for a value outside the three enumerators, giving an empty string.
    return {};
}

QString shortcutSlotText(ShortcutBackend::Slot slot)
{
    return slot == ShortcutBackend::Slot::pushToTalk ? QStringLiteral("pushToTalk") : QStringLiteral("handsFree");
}

// A keyed binding fails while its key is up. A binding with no modifiers matches only when it has
// a key and that key is down, so a binding with neither never matches. Otherwise every binding
// modifier must be held and extra ones are ignored: Ctrl+Alt matches held {Ctrl, Alt, Shift}.
// Callers pass false for modifier-only matching, which makes every keyed binding read as
// unmatched.
bool hotkeyMatches(const HotkeyBinding& binding, const HotkeyModifierSet& held, bool keyIsDown)
{
    if (binding.key && !keyIsDown)
        return false;
    if (binding.modifiers.isEmpty())
        return keyIsDown && binding.key.has_value();
    return binding.modifiers.isSubsetOf(held);
}

HotkeyManager::HotkeyManager(std::unique_ptr<ShortcutBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend))
{
    // Default poll period; setPollInterval can replace it.
    stalePoll_.setInterval(std::chrono::milliseconds(250));
    connect(&stalePoll_, &QTimer::timeout, this, [this] {
        // The check runs as its own main-thread turn, never inside the timer.
        QMetaObject::invokeMethod(this, &HotkeyManager::checkStaleModifier, Qt::QueuedConnection);
    });
    // The lambda holds its own copy of the started timer, so the clock counts milliseconds since
    // construction until setClock replaces it.
    QElapsedTimer monotonic;
    monotonic.start();
    clock_ = [monotonic] { return monotonic.elapsed(); };

    // The callbacks capture a QPointer, so one that arrives after this object is destroyed does
    // nothing.
    QPointer<HotkeyManager> self(this);
    backend_->onModifiersChanged = [self](const HotkeyModifierSet& held) {
        if (self)
            self->handleModifierChange(held, QStringLiteral("GLOBAL"));
    };
    backend_->onChordEvent = [self](ShortcutBackend::Slot slot, bool isDown) {
        if (self)
            self->handleChordEvent(slot, isDown);
    };
}

HotkeyManager::~HotkeyManager()
{
    // Stops the poll and detaches both callbacks before releasing the watch and every grab.
    stopStalePoll();
    backend_->onModifiersChanged = nullptr;
    backend_->onChordEvent = nullptr;
    removeAllMonitors();
}

void HotkeyManager::setup(const HotkeyConfig& config)
{
    // Stored first because installMonitors logs nothing of it but refreshChordRegistration grabs
    // from config_.
    config_ = config;
    WendleLog::log(QStringLiteral("HotkeyManager setup starting \u2014 PTT=") + describe(config_.pushToTalk)
                   + QStringLiteral(", hands-free=") + describe(config_.handsFree));
    installMonitors();
    refreshChordRegistration();
    WendleLog::log(QStringLiteral("HotkeyManager setup complete"));
}

void HotkeyManager::installMonitors()
{
    if (backend_->installModifierWatch())
        WendleLog::log(QStringLiteral("HotkeyManager modifier watch installed"));
    else
        WendleLog::log(QStringLiteral("HotkeyManager could not watch modifier keys \u2014 modifier-only shortcuts "
                                      "will not fire"));
    // Set even when the watch failed, so keyed bindings are still grabbed.
    monitorsInstalled_ = true;
}

void HotkeyManager::removeAllMonitors()
{
    backend_->removeModifierWatch();
    backend_->ungrabAll();
    monitorsInstalled_ = false;
}

void HotkeyManager::reinstallMonitors()
{
    WendleLog::log(QStringLiteral("HotkeyManager reinstalling monitors"));
    // Returns to idle without onRecordingStop, then rebuilds the watch and grabs from the current
    // config.
    resetRecordingState();
    removeAllMonitors();
    installMonitors();
    refreshChordRegistration();
    WendleLog::log(QStringLiteral("HotkeyManager monitors reinstalled"));
}

void HotkeyManager::applyConfig(const HotkeyConfig& config)
{
    // An equal config is a no-op: no log, no grab refresh, and a running recording continues.
    if (config == config_)
        return;
    WendleLog::log(QStringLiteral("HotkeyManager config changed \u2014 ") + describe(config_.pushToTalk)
                   + QStringLiteral(" / ") + describe(config_.handsFree) + QStringLiteral(" \u2192 ")
                   + describe(config.pushToTalk) + QStringLiteral(" / ") + describe(config.handsFree));
    // A changed binding ends any recording with a stop callback before the new keys take over.
    if (mode_ != HotkeyRecordingMode::idle) {
        mode_ = HotkeyRecordingMode::idle;
        WendleLog::log(QStringLiteral("Stopping active recording \u2014 hotkey binding changed mid-recording"));
        emitStop();
    }
    stopStalePoll();
    config_ = config;
    // Flags are seeded from modifiers already down, so a modifier-only binding held at this moment
    // fires only after release and a new press. For example, with a new push-to-talk of Ctrl+Alt
    // while Ctrl+Alt is held, pushToTalkHeld_ becomes true and nothing starts.
    const HotkeyModifierSet held = backend_->currentModifiers();
    pushToTalkHeld_ = hotkeyMatches(config_.pushToTalk, held, false);
    handsFreeHeld_ = config_.handsFree && hotkeyMatches(*config_.handsFree, held, false);
    handsFreeSuppressedUntilRelease_ = false;
    refreshChordRegistration();
}

// Unlike suspendMatching, this never calls onRecordingStop and leaves grabs and pause state alone.
void HotkeyManager::resetRecordingState()
{
    mode_ = HotkeyRecordingMode::idle;
    pushToTalkHeld_ = false;
    handsFreeHeld_ = false;
    handsFreeSuppressedUntilRelease_ = false;
    stopStalePoll();
    WendleLog::log(QStringLiteral("HotkeyManager recording state reset to idle"));
}

void HotkeyManager::pause()
{
    // Set before suspendMatching so its refreshChordRegistration releases all grabs.
    paused_ = true;
    suspendMatching();
    WendleLog::log(QStringLiteral("HotkeyManager paused"));
}

void HotkeyManager::resume()
{
    // Cleared first so the refresh grabs again. If capture is still suspended, the refresh keeps
    // everything released.
    paused_ = false;
    resumeMatching();
    WendleLog::log(QStringLiteral("HotkeyManager resumed (pttHeld=") + boolText(pushToTalkHeld_)
                   + QStringLiteral(", handsFreeHeld=") + boolText(handsFreeHeld_) + QLatin1Char(')'));
}

void HotkeyManager::setCaptureSuspended(bool suspended)
{
    // Repeating the current state changes nothing and logs nothing.
    if (suspended == captureSuspended_)
        return;
    captureSuspended_ = suspended;
    if (suspended)
        suspendMatching();
    else
        resumeMatching();
    WendleLog::log(QStringLiteral("HotkeyManager capture suspension \u2192 ") + boolText(suspended));
}

void HotkeyManager::suspendMatching()
{
    // The caller has already set paused_ or captureSuspended_, so this refresh releases every grab
    // and reports no failure.
    refreshChordRegistration();
    stopStalePoll();
    pushToTalkHeld_ = false;
    handsFreeHeld_ = false;
    handsFreeSuppressedUntilRelease_ = false;
    // A recording in progress ends with a stop callback, since no release will be seen while
    // matching is off.
    if (mode_ != HotkeyRecordingMode::idle) {
        mode_ = HotkeyRecordingMode::idle;
        emitStop();
    }
}

void HotkeyManager::resumeMatching()
{
    // Keys still held count as already pressed: they fire only after a
    // release and a new press.
    const HotkeyModifierSet held = backend_->currentModifiers();
    // Keyed bindings always start unheld here, because their presses come as chord events and not
    // through these flags.
    pushToTalkHeld_ = !config_.pushToTalk.key && hotkeyMatches(config_.pushToTalk, held, false);
    handsFreeHeld_ = config_.handsFree && !config_.handsFree->key && hotkeyMatches(*config_.handsFree, held, false);
    refreshChordRegistration();
}

void HotkeyManager::refreshChordRegistration()
{
    // Before installMonitors this does nothing, so setup's order matters.
    if (!monitorsInstalled_)
        return;
    // While paused or suspended, everything is released and onChordRegistrationFailed gets false.
    if (paused_ || captureSuspended_) {
        backend_->ungrabAll();
        if (onChordRegistrationFailed)
            onChordRegistrationFailed(false);
        return;
    }
    // Only bindings with a key are grabbed, one per slot. Any slot the backend returns as failed
    // makes the callback get true.
    std::map<ShortcutBackend::Slot, HotkeyBinding> chords;
    if (config_.pushToTalk.key)
        chords.emplace(ShortcutBackend::Slot::pushToTalk, config_.pushToTalk);
    if (config_.handsFree && config_.handsFree->key)
        chords.emplace(ShortcutBackend::Slot::handsFree, *config_.handsFree);
    const auto failed = backend_->grabChords(chords);
    if (onChordRegistrationFailed)
        onChordRegistrationFailed(!failed.empty());
}

// Works on edges. Each held flag keeps the last match, and only a change from unheld to held
// fires. Hands-free is checked first. When it fires, the push-to-talk flag is only resynced and
// push-to-talk is not processed for this change. So pressing Ctrl and Alt together, with
// hands-free Ctrl+Alt and push-to-talk Ctrl, goes straight to continuous without a push-to-talk
// start.
void HotkeyManager::handleModifierChange(const HotkeyModifierSet& held, const QString& source)
{
    if (paused_ || captureSuspended_)
        return;
    // Runs before binding matching and whatever bindings are configured.
    detectDoubleControlTap(held);

    const bool hasHandsFree = config_.handsFree && !config_.handsFree->key;
    const bool hasPushToTalk = !config_.pushToTalk.key;
    if (hasHandsFree) {
        const bool m = hotkeyMatches(*config_.handsFree, held, false);
        if (m && !handsFreeHeld_) {
            fireHandsFree(source);
            if (hasPushToTalk)
                pushToTalkHeld_ = hotkeyMatches(config_.pushToTalk, held, false);
            handsFreeHeld_ = true;
            return;
        }
        // When there is no new press, the flag follows the current match, so a release re-arms the
        // binding.
        handsFreeHeld_ = m;
    }
    if (!hasPushToTalk)
        return;

    const bool m = hotkeyMatches(config_.pushToTalk, held, false);
    if (m && !pushToTalkHeld_) {
        pushToTalkHeld_ = true;
        WendleLog::log(config_.pushToTalk.symbols() + QStringLiteral(" DOWN via ") + source + QStringLiteral(" (mode=")
                       + hotkeyRecordingModeText(mode_) + QLatin1Char(')'));
        switch (mode_) {
        case HotkeyRecordingMode::idle:
            mode_ = HotkeyRecordingMode::pushToTalk;
            emitStart();
            startStalePoll();
            WendleLog::log(QStringLiteral("Push-to-talk started"));
            break;
        case HotkeyRecordingMode::pushToTalk:
            break;
        // Here a push-to-talk press stops continuous recording and sets suppression. If the same
        // gesture then matches hands-free (push-to-talk Ctrl, hands-free Ctrl+Shift),
        // fireHandsFree ignores it instead of restarting. Suppression lifts when push-to-talk is
        // released.
        case HotkeyRecordingMode::continuous:
            mode_ = HotkeyRecordingMode::idle;
            handsFreeSuppressedUntilRelease_ = true;
            emitStop();
            WendleLog::log(QStringLiteral("Continuous mode stopped"));
            break;
        }
    } else if (!m && pushToTalkHeld_) {
        pushToTalkHeld_ = false;
        handsFreeSuppressedUntilRelease_ = false;
        WendleLog::log(config_.pushToTalk.symbols() + QStringLiteral(" UP via ") + source + QStringLiteral(" (mode=")
                       + hotkeyRecordingModeText(mode_) + QLatin1Char(')'));
        // Only push-to-talk mode stops on release. After escalation to continuous, letting go
        // keeps recording.
        if (mode_ == HotkeyRecordingMode::pushToTalk) {
            mode_ = HotkeyRecordingMode::idle;
            stopStalePoll();
            emitStop();
            WendleLog::log(QStringLiteral("Push-to-talk stopped"));
        }
    }
}

// From push-to-talk it escalates without a second start callback and stops the poll, since a
// release no longer ends the recording. From continuous it stops. From idle it starts, unless a
// push-to-talk press has just stopped continuous mode.
void HotkeyManager::fireHandsFree(const QString& source)
{
    switch (mode_) {
    case HotkeyRecordingMode::pushToTalk:
        mode_ = HotkeyRecordingMode::continuous;
        stopStalePoll();
        WendleLog::log(QStringLiteral("Escalated to hands-free via ") + source);
        break;
    case HotkeyRecordingMode::continuous:
        mode_ = HotkeyRecordingMode::idle;
        emitStop();
        WendleLog::log(QStringLiteral("Hands-free stopped via ") + source);
        break;
    case HotkeyRecordingMode::idle:
        if (handsFreeSuppressedUntilRelease_) {
            WendleLog::log(QStringLiteral("Hands-free activation ignored via ") + source
                           + QStringLiteral(" \u2014 completes the gesture that just stopped continuous mode"));
            return;
        }
        mode_ = HotkeyRecordingMode::continuous;
        emitStart();
        WendleLog::log(QStringLiteral("Hands-free started via ") + source);
        break;
    }
}

// Returns true for each of the three known commands, even when paused or when the mode makes it a
// no-op, and false for anything else.
bool HotkeyManager::handleCommand(const QString& command)
{
    const QString source = QStringLiteral("command");
    const bool toggle = command == QLatin1String("toggle-dictation");
    const bool start = command == QLatin1String("start-dictation");
    const bool stop = command == QLatin1String("stop-dictation");
    if (!toggle && !start && !stop)
        return false;
    if (paused_ || captureSuspended_) {
        WendleLog::log(QStringLiteral("Command \"") + command
                       + QStringLiteral("\" ignored while the shortcuts are paused"));
        return true;
    }
    if (toggle) {
        // Toggle behaves exactly like a hands-free press, including the suppression rule.
        fireHandsFree(source);
    } else if (start && mode_ == HotkeyRecordingMode::idle) {
        // No key of ours is held, so the stale-key poll stays off: the stop
        // command or the hands-free shortcut ends this recording.
        mode_ = HotkeyRecordingMode::pushToTalk;
        emitStart();
        WendleLog::log(QStringLiteral("Push-to-talk started via ") + source);
    } else if (stop && mode_ != HotkeyRecordingMode::idle) {
        mode_ = HotkeyRecordingMode::idle;
        stopStalePoll();
        emitStop();
        WendleLog::log(QStringLiteral("Recording stopped via ") + source);
    }
    return true;
}

// Hands-free reacts to key-down only. A push-to-talk down starts only from idle, so unlike the
// modifier path it does not stop continuous mode. A push-to-talk up stops only push-to-talk mode.
void HotkeyManager::handleChordEvent(ShortcutBackend::Slot slot, bool isDown)
{
    if (paused_ || captureSuspended_)
        return;
    if (slot == ShortcutBackend::Slot::handsFree) {
        if (isDown)
            fireHandsFree(QStringLiteral("X11"));
        return;
    }
    if (isDown && mode_ == HotkeyRecordingMode::idle) {
        mode_ = HotkeyRecordingMode::pushToTalk;
        startStalePoll();
        emitStart();
        WendleLog::log(QStringLiteral("Push-to-talk started (chord ") + config_.pushToTalk.symbols()
                       + QLatin1Char(')'));
    } else if (!isDown && mode_ == HotkeyRecordingMode::pushToTalk) {
        mode_ = HotkeyRecordingMode::idle;
        stopStalePoll();
        emitStop();
        WendleLog::log(QStringLiteral("Push-to-talk stopped (chord released)"));
    }
}

// Only a rising edge of Control is examined, tracked through controlWasDown_. If other modifiers
// are held at that edge, any pending tap is discarded. Trace: a bare tap at t=100 is stored; a
// bare tap at t=450 gives 350 ≤ 400, so it fires and clears the record, and a third tap at 600
// begins a new pair.
void HotkeyManager::detectDoubleControlTap(const HotkeyModifierSet& held)
{
    const bool controlDown = held.contains(HotkeyModifierKey::control);
    if (!controlDown || controlWasDown_) {
        controlWasDown_ = controlDown;
        return;
    }
    HotkeyModifierSet others = held;
    others.remove(HotkeyModifierKey::control);
    if (!others.isEmpty()) {
        lastControlTapMs_.reset();
    } else {
        const qint64 now = clock_();
        if (!lastControlTapMs_) {
            lastControlTapMs_ = now;
        } else if (now - *lastControlTapMs_ <= kDoubleControlWindowMs) {
            lastControlTapMs_.reset();
            WendleLog::log(QStringLiteral("Double-Control detected \u2014 firing agent trigger"));
            if (onDoubleControlTap)
                onDoubleControlTap();
        } else {
            lastControlTapMs_ = now;
        }
    }
    controlWasDown_ = true;
}

void HotkeyManager::startStalePoll()
{
    stalePoll_.start();
}

void HotkeyManager::stopStalePoll()
{
    stalePoll_.stop();
}

// Runs only in push-to-talk mode and otherwise stops itself. A modifier-only binding survives
// while its modifiers still match. A keyed binding survives while the backend reports its key down
// and the modifiers match. Any other state counts as a missed release: the mode goes idle and a
// stop is emitted.
void HotkeyManager::checkStaleModifier()
{
    if (mode_ != HotkeyRecordingMode::pushToTalk) {
        stopStalePoll();
        return;
    }
    const HotkeyBinding& ptt = config_.pushToTalk;
    const HotkeyModifierSet held = backend_->currentModifiers();
    if (!ptt.key) {
        // Push-to-talk without its modifiers tracked as held, as after a start command, has no
        // hold to watch, so the poll ends without stopping the recording.
        if (!pushToTalkHeld_) {
            stopStalePoll();
            return;
        }
        if (hotkeyMatches(ptt, held, false))
            return;
    } else if (backend_->isKeyDown(ptt.key->keyCode) && hotkeyMatches(ptt, held, true)) {
        return;
    }
    WendleLog::log(QStringLiteral("Stale hotkey detected via poll \u2014 ") + ptt.symbols()
                   + QStringLiteral(" UP missed, forcing reset"));
    pushToTalkHeld_ = false;
    mode_ = HotkeyRecordingMode::idle;
    stopStalePoll();
    emitStop();
}

// Both callbacks are optional; with none set, a mode change happens silently.
void HotkeyManager::emitStart()
{
    if (onRecordingStart)
        onRecordingStart();
}

void HotkeyManager::emitStop()
{
    if (onRecordingStop)
        onRecordingStop();
}
