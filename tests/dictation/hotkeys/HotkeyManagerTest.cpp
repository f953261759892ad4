/*
 * Drives HotkeyManager through a scripted shortcut backend with a fake clock. The fixture builds a
 * fresh manager whose callbacks append "start", "stop" and "double" to events, and a small step
 * language feeds it presses, chords, polls, pauses and commands. Table-driven tests compare the
 * joined event list and the final recording mode for each script. The other tests cover the
 * stale-key poll, regrabbing on a configuration change, chord-conflict reports while capture is
 * suspended, and resets that fire no callbacks. make must come before run, because run uses
 * backend and manager.
 */
#include "dictation/HotkeyManager.h"

#include "base/WendleLog.h"
#include "dictation/QtPrinters.h"
#include "dictation/ScriptedShortcutBackend.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;
using Slot = ShortcutBackend::Slot;

// A binding of modifiers alone, with no key.
HotkeyBinding mods(HotkeyModifierSet set) { return {set, std::nullopt}; }
// A binding of modifiers plus one key code.
HotkeyBinding keyed(HotkeyModifierSet set, std::uint16_t code) { return {set, HotkeyKey{code}}; }

class HotkeyManagerTest : public ::testing::Test {
protected:
    // Replaces any earlier manager. backend is a raw pointer into the backend the manager now
    // owns, so it is valid only while that manager lives.
    void make(const HotkeyConfig& config)
    {
        auto owned = std::make_unique<ScriptedShortcutBackend>();
        backend = owned.get();
        manager = std::make_unique<HotkeyManager>(std::move(owned));
        // The clock reads nowMs, so "wait" steps move time forward exactly and the tests do not
        // depend on real timing.
        manager->setClock([this] { return nowMs; });
        manager->onRecordingStart = [this] { events << "start"; };
        manager->onRecordingStop = [this] { events << "stop"; };
        manager->onDoubleControlTap = [this] { events << "double"; };
        // The callbacks are set before setup, so reports made during setup are captured;
        // chordFailures is never cleared, so it builds up across make calls in one test.
        manager->onChordRegistrationFailed = [this](bool failed) { chordFailures << failed; };
        manager->setup(config);
    }

    // Runs a script of space-separated steps: +o/-o press/release Option
    // (s Shift, c Control, m Command), P+/P-/H+/H- a grabbed chord of the
    // push-to-talk or hands-free slot, "poll" one tick of the stale-key poll,
    // "k+"/"k-" the keyed binding's key held or up for the poll,
    // "pause"/"resume", "capture"/"endcapture", "wait" 500 ms on the clock,
    // "cmd:toggle"/"cmd:start"/"cmd:stop" a later launch's dictation command.
    void run(const QString& script, std::uint16_t pollKey = 0)
    {
        // SkipEmptyParts lets scripts contain extra spaces without creating empty steps.
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            // Any letter other than o, s or c maps to Command, so "+m" presses Command.
            const auto modifier = [&](QChar c) {
                switch (c.toLatin1()) {
                case 'o': return M::option;
                case 's': return M::shift;
                case 'c': return M::control;
                default: return M::command;
                }
            };
            // Only two-character steps beginning with + or - are modifier steps; "P+", "H+", "k+"
            // and the like start with other characters and fall through to their own branches.
            if (step.size() == 2 && step[0] == '+')
                backend->press(modifier(step[1]));
            else if (step.size() == 2 && step[0] == '-')
                backend->release(modifier(step[1]));
            else if (step == "P+" || step == "P-")
                backend->chord(Slot::pushToTalk, step[1] == '+');
            else if (step == "H+" || step == "H-")
                backend->chord(Slot::handsFree, step[1] == '+');
            else if (step == "poll")
                manager->checkStaleModifier();
            else if (step == "k+")
                backend->keysDown.insert(pollKey);
            else if (step == "k-")
                backend->keysDown.erase(pollKey);
            else if (step == "pause")
                manager->pause();
            else if (step == "resume")
                manager->resume();
            else if (step == "capture")
                manager->setCaptureSuspended(true);
            else if (step == "endcapture")
                manager->setCaptureSuspended(false);
            else if (step == "wait")
                nowMs += 500;
            else if (step.startsWith("cmd:"))
                EXPECT_TRUE(manager->handleCommand(step.mid(4) + "-dictation")) << step.toStdString();
            else
                ADD_FAILURE() << "unknown step " << step.toStdString();
        }
    }

    ScriptedShortcutBackend* backend = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    QStringList events;
    QList<bool> chordFailures;
    // The clock starts at 1000 ms rather than 0.
    qint64 nowMs = 1000;
};

TEST_F(HotkeyManagerTest, StateMachineFollowsPressesAndReleases)
{
    const HotkeyConfig defaults = HotkeyConfig::defaultConfig();
    // Push-to-talk is Option alone and hands-free is Option+Shift, so adding Shift while Option is
    // held escalates one recording to continuous instead of starting another.
    const HotkeyConfig escalating{mods({M::option}), mods({M::option, M::shift})};
    const HotkeyConfig keyedPtt{keyed({M::control, M::option}, 49), keyed({}, 96)};
    const HotkeyConfig keyedHandsFree{mods({M::option, M::shift}), keyed({M::control}, 4)};
    const struct {
        const char* what;
        HotkeyConfig config;
        const char* script;
        const char* events;
        HotkeyRecordingMode mode;
    } cases[] = {
        {"default starts when the second key goes down", defaults, "+o", "", HotkeyRecordingMode::idle},
        {"default press", defaults, "+o +s", "start", HotkeyRecordingMode::pushToTalk},
        {"default release of either key stops", defaults, "+o +s -s", "start,stop", HotkeyRecordingMode::idle},
        {"extra modifier changes nothing", defaults, "+o +s +m -m", "start", HotkeyRecordingMode::pushToTalk},
        {"escalation keeps one recording", escalating, "+o +s -s -o", "start", HotkeyRecordingMode::continuous},
        {"push-to-talk press ends hands-free", escalating, "+o +s -s -o +o", "start,stop", HotkeyRecordingMode::idle},
        {"hands-free chord after that press is ignored", escalating, "+o +s -s -o +o +s", "start,stop",
         HotkeyRecordingMode::idle},
        {"release lifts the suppression", escalating, "+o +s -s -o +o +s -s -o +o +s", "start,stop,start",
         HotkeyRecordingMode::continuous},
        {"shift then option stops through hands-free", escalating, "+o +s -s -o +s +o", "start,stop",
         HotkeyRecordingMode::idle},
        {"keyed push-to-talk press and release", keyedPtt, "P+ P-", "start,stop", HotkeyRecordingMode::idle},
        {"keyed push-to-talk repeat press ignored", keyedPtt, "P+ P+ P-", "start,stop", HotkeyRecordingMode::idle},
        {"keyed hands-free toggles", keyedPtt, "H+ H- H+", "start,stop", HotkeyRecordingMode::idle},
        {"keyed push-to-talk does nothing during hands-free", keyedPtt, "H+ P+ P-", "start",
         HotkeyRecordingMode::continuous},
        {"keyed hands-free escalates modifier push-to-talk", keyedHandsFree, "+o +s H+ -s -o", "start",
         HotkeyRecordingMode::continuous},
        {"pause stops a recording", defaults, "+o +s pause", "start,stop", HotkeyRecordingMode::idle},
        {"paused events are dropped", defaults, "pause +o +s", "", HotkeyRecordingMode::idle},
        {"held keys after resume need a new press", defaults, "pause +o +s resume", "", HotkeyRecordingMode::idle},
        {"new press after resume starts", defaults, "pause +o +s resume -s +s", "start",
         HotkeyRecordingMode::pushToTalk},
        {"capture suspends matching", defaults, "capture +o +s", "", HotkeyRecordingMode::idle},
        {"capture during a recording stops it", defaults, "+o +s capture", "start,stop", HotkeyRecordingMode::idle},
        {"two lone Control taps", defaults, "+c -c +c -c", "double", HotkeyRecordingMode::idle},
        {"taps too far apart", defaults, "+c -c wait +c -c", "", HotkeyRecordingMode::idle},
        {"Control with Shift breaks the pair", defaults, "+c -c +s +c -c -s +c -c", "", HotkeyRecordingMode::idle},
        {"a third tap starts a new pair", defaults, "+c -c +c -c +c -c", "double", HotkeyRecordingMode::idle},
        {"no gesture while paused", defaults, "pause +c -c +c -c", "", HotkeyRecordingMode::idle},
    };
    // Each case gets a new manager, so a case's mode and events never carry into the next.
    for (const auto& c : cases) {
        events.clear();
        make(c.config);
        run(c.script);
        EXPECT_EQ(events.join(','), c.events) << c.what;
        EXPECT_EQ(manager->recordingMode(), c.mode) << c.what;
    }
}

// Keys bound in the window manager to `wendle --toggle-dictation` (or
// --start-/--stop-dictation) reach the matcher as commands, beside the keys it
// grabs itself.
TEST_F(HotkeyManagerTest, LaterLaunchesCommandsStartAndStopLikeTheShortcuts)
{
    const HotkeyConfig defaults = HotkeyConfig::defaultConfig();
    const struct {
        const char* what;
        const char* script;
        const char* events;
        HotkeyRecordingMode mode;
    } cases[] = {
        {"toggle starts hands-free", "cmd:toggle", "start", HotkeyRecordingMode::continuous},
        {"a second toggle stops", "cmd:toggle cmd:toggle", "start,stop", HotkeyRecordingMode::idle},
        {"toggle during push-to-talk escalates", "+o +s cmd:toggle -s -o", "start", HotkeyRecordingMode::continuous},
        {"the push-to-talk keys stop a toggled recording", "cmd:toggle +o +s -s -o", "start,stop",
         HotkeyRecordingMode::idle},
        {"start and stop", "cmd:start cmd:stop", "start,stop", HotkeyRecordingMode::idle},
        {"start survives the stale-key poll", "cmd:start poll", "start", HotkeyRecordingMode::pushToTalk},
        {"a second start changes nothing", "cmd:start cmd:start", "start", HotkeyRecordingMode::pushToTalk},
        {"stop ends hands-free", "cmd:toggle cmd:stop", "start,stop", HotkeyRecordingMode::idle},
        {"stop while idle changes nothing", "cmd:stop", "", HotkeyRecordingMode::idle},
        {"paused: commands are dropped", "pause cmd:toggle", "", HotkeyRecordingMode::idle},
        {"capturing a shortcut: commands are dropped", "capture cmd:start", "", HotkeyRecordingMode::idle},
    };
    for (const auto& c : cases) {
        events.clear();
        make(defaults);
        run(c.script);
        EXPECT_EQ(events.join(','), c.events) << c.what;
        EXPECT_EQ(manager->recordingMode(), c.mode) << c.what;
    }
    // A command that is not a dictation command must be refused.
    make(defaults);
    EXPECT_FALSE(manager->handleCommand("open-settings"));
}

// Once push-to-talk starts, the poll runs. A poll while the keys are still held changes nothing.
// Emptying backend->held stands for a release whose event never arrived, so the next poll must
// stop the recording, return to idle, stop polling and log the missed release.
TEST_F(HotkeyManagerTest, PollEndsAPushToTalkWhoseReleaseWasLost)
{
    make(HotkeyConfig::defaultConfig());
    run("+o +s");
    EXPECT_TRUE(manager->isPollRunning());
    run("poll");
    EXPECT_EQ(events.join(','), "start");  // keys still held
    backend->held = {};                    // released without an event reaching us
    run("poll");
    EXPECT_EQ(events.join(','), "start,stop");
    EXPECT_EQ(manager->recordingMode(), HotkeyRecordingMode::idle);
    EXPECT_FALSE(manager->isPollRunning());
    EXPECT_TRUE(WendleLog::tail(4000)->contains(QString::fromUtf8(
        "Stale hotkey detected via poll \u2014 Alt+Shift UP missed, forcing reset")));

    // A keyed binding is checked against the key itself.
    events.clear();
    // Control is reported as held, so the modifier check passes and only the key in keysDown
    // decides whether the chord is still down.
    make(HotkeyConfig{keyed({M::control}, 49), std::nullopt});
    backend->held = {M::control};
    run("k+ P+ poll", 49);
    EXPECT_EQ(events.join(','), "start");
    run("k- poll", 49);
    EXPECT_EQ(events.join(','), "start,stop");
}

TEST_F(HotkeyManagerTest, PollRunsOnItsOwnTimer)
{
    make(HotkeyConfig::defaultConfig());
    // A 1 ms interval lets the manager's own timer run the poll within waitUntil, with no "poll"
    // steps.
    manager->setPollInterval(std::chrono::milliseconds(1));
    run("+o +s");
    backend->held = {};
    EXPECT_TRUE(wendle::test::waitUntil([&] { return events.join(',') == "start,stop"; }));
}

// The default configuration is modifier-only, so nothing is grabbed. Reapplying the same
// configuration keeps the recording going. A different configuration stops it, grabs both keyed
// slots and reports no chord failure.
TEST_F(HotkeyManagerTest, ConfigChangeStopsARecordingAndRegrabs)
{
    make(HotkeyConfig::defaultConfig());
    EXPECT_TRUE(backend->grabbed.empty());
    run("+o +s");
    manager->applyConfig(HotkeyConfig::defaultConfig());  // same: nothing happens
    EXPECT_EQ(events.join(','), "start");

    const HotkeyConfig keyedConfig{keyed({M::control, M::option}, 49), keyed({}, 96)};
    manager->applyConfig(keyedConfig);
    EXPECT_EQ(events.join(','), "start,stop");
    EXPECT_EQ(manager->recordingMode(), HotkeyRecordingMode::idle);
    ASSERT_EQ(backend->grabbed.size(), 2u);
    EXPECT_EQ(backend->grabbed.at(Slot::pushToTalk), keyedConfig.pushToTalk);
    EXPECT_EQ(chordFailures.last(), false);
}

TEST_F(HotkeyManagerTest, ReportsChordsHeldByOtherClientsAndReleasesGrabsWhileCapturing)
{
    auto owned = std::make_unique<ScriptedShortcutBackend>();
    // Key code 49 is marked as taken by another client, so only the push-to-talk slot below fails
    // to grab.
    owned->takenElsewhere = {49};
    backend = owned.get();
    manager = std::make_unique<HotkeyManager>(std::move(owned));
    manager->onChordRegistrationFailed = [this](bool failed) { chordFailures << failed; };
    manager->setup(HotkeyConfig{keyed({M::control}, 49), keyed({M::control}, 4)});
    EXPECT_EQ(chordFailures, QList<bool>{true});
    EXPECT_EQ(backend->grabbed.size(), 1u);  // the other slot still works
    EXPECT_TRUE(backend->grabbed.contains(Slot::handsFree));

    // Suspending capture releases every grab and reports that no chord is failing. Repeating the
    // same suspension reports nothing. Lifting it grabs again and reports the failure again.
    manager->setCaptureSuspended(true);
    EXPECT_TRUE(backend->grabbed.empty());
    EXPECT_EQ(chordFailures.last(), false);
    manager->setCaptureSuspended(true);  // unchanged: nothing reported
    EXPECT_EQ(chordFailures.size(), 2);
    manager->setCaptureSuspended(false);
    EXPECT_EQ(chordFailures.last(), true);
    EXPECT_EQ(backend->grabbed.size(), 1u);
}

TEST_F(HotkeyManagerTest, ResetAndReinstallReturnToIdleWithoutCallbacks)
{
    make(HotkeyConfig::defaultConfig());
    run("+o +s");
    // Resetting returns to idle without firing stop, so events still shows only the first start.
    manager->resetRecordingState();
    EXPECT_EQ(manager->recordingMode(), HotkeyRecordingMode::idle);
    EXPECT_EQ(events.join(','), "start");
    // The keys are still down but forgotten: releasing and pressing again starts anew.
    run("-s +s");
    EXPECT_EQ(events.join(','), "start,start");
    manager->reinstallMonitors();
    EXPECT_EQ(manager->recordingMode(), HotkeyRecordingMode::idle);
    // Two watch installs are expected in all by this point, and reinstalling fires no callbacks.
    EXPECT_EQ(backend->watchInstalls, 2);
    EXPECT_EQ(events.join(','), "start,start");
}

}  // namespace
