/*
 * Drives a SessionShortcutManager through press, release and command events from the "portal"
 * source, then checks which start and stop callbacks fire and which recording mode results. The
 * fixture points both callbacks at one shared event list and applies the default configuration
 * once. The table test resets the recording state and clears the list before each row, so every
 * row starts idle. The other tests cover four cases: pause and resume, capture suspension, a
 * reapplied configuration ending a recording, and refused command words.
 */
#include "dictation/SessionShortcutManager.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Slot = SessionShortcutManager::Slot;

class SessionShortcutManagerTest : public ::testing::Test {
protected:
    // The callbacks are set before setup, so the list catches every callback from the first event
    // on.
    SessionShortcutManagerTest()
    {
        manager.onRecordingStart = [this] { events << "start"; };
        manager.onRecordingStop = [this] { events << "stop"; };
        manager.setup(HotkeyConfig::defaultConfig());
    }
    SessionShortcutManager manager;
    QStringList events;
};

// Each row: the desktop's events in order, the callbacks they give, the mode after.
struct Sequence {
    const char* name;
    QStringList steps;  // "ptt+", "ptt-", "hf+", "hf-", or a command word
    QStringList events;
    HotkeyRecordingMode mode;
};

void apply(SessionShortcutManager& manager, const QString& step)
{
    // Maps the table's shorthand to a press or release of one slot. Any other word goes to
    // handleCommand, which must accept it, so a mistyped step in a row fails the test instead of
    // passing quietly.
    if (step == "ptt+")
        manager.press(Slot::pushToTalk, "portal");
    else if (step == "ptt-")
        manager.release(Slot::pushToTalk, "portal");
    else if (step == "hf+")
        manager.press(Slot::handsFree, "portal");
    else if (step == "hf-")
        manager.release(Slot::handsFree, "portal");
    else
        EXPECT_TRUE(manager.handleCommand(step)) << step.toStdString();
}

TEST_F(SessionShortcutManagerTest, FollowsTheModesOfTheShortcutMatcher)
{
    const std::vector<Sequence> table = {
        {"hold and release", {"ptt+", "ptt-"}, {"start", "stop"}, HotkeyRecordingMode::idle},
        {"a repeated press while held starts once", {"ptt+", "ptt+", "ptt-"}, {"start", "stop"},
         HotkeyRecordingMode::idle},
        {"hands-free toggles", {"hf+", "hf-", "hf+"}, {"start", "stop"}, HotkeyRecordingMode::idle},
        {"hands-free while held escalates without a second start", {"ptt+", "hf+", "ptt-"}, {"start"},
         HotkeyRecordingMode::continuous},
        {"push-to-talk during hands-free changes nothing", {"hf+", "ptt+", "ptt-"}, {"start"},
         HotkeyRecordingMode::continuous},
        {"a release without a press is ignored", {"ptt-"}, {}, HotkeyRecordingMode::idle},
        {"start and stop commands", {"start-dictation", "stop-dictation"}, {"start", "stop"},
         HotkeyRecordingMode::idle},
        {"the stop command ends hands-free too", {"toggle-dictation", "stop-dictation"}, {"start", "stop"},
         HotkeyRecordingMode::idle},
        {"toggle twice", {"toggle-dictation", "toggle-dictation"}, {"start", "stop"}, HotkeyRecordingMode::idle},
        {"stop with nothing running", {"stop-dictation"}, {}, HotkeyRecordingMode::idle},
    };
    for (const Sequence& row : table) {
        SCOPED_TRACE(row.name);
        // Without the reset, a row that ends in continuous mode, such as hands-free during
        // push-to-talk, would carry that mode into the next row.
        manager.resetRecordingState();
        events.clear();
        for (const QString& step : row.steps)
            apply(manager, step);
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(manager.recordingMode(), row.mode);
    }
}

TEST_F(SessionShortcutManagerTest, PausingStopsARecordingAndDropsEventsUntilResumed)
{
    manager.press(Slot::pushToTalk, "portal");
    // Pausing during the push-to-talk recording fires stop. The press and the toggle that follow
    // add nothing while paused.
    manager.pause();
    manager.press(Slot::pushToTalk, "portal");
    manager.handleCommand("toggle-dictation");
    EXPECT_EQ(events, (QStringList{"start", "stop"}));
    manager.resume();
    manager.press(Slot::pushToTalk, "portal");
    EXPECT_EQ(events, (QStringList{"start", "stop", "start"}));

    // Suspending capture stops the recording begun after resume. Afterwards even an explicit start
    // command adds no event, so the count stays at 4.
    manager.setCaptureSuspended(true);
    EXPECT_EQ(events, (QStringList{"start", "stop", "start", "stop"}));
    manager.handleCommand("start-dictation");
    EXPECT_EQ(events.size(), 4);
}

TEST_F(SessionShortcutManagerTest, AChangedConfigurationEndsTheRecordingItStarted)
{
    manager.handleCommand("toggle-dictation");
    // Reapplying the same default configuration is enough to end the hands-free recording the
    // toggle began.
    manager.applyConfig(HotkeyConfig::defaultConfig());
    EXPECT_EQ(events, (QStringList{"start", "stop"}));
    EXPECT_EQ(manager.recordingMode(), HotkeyRecordingMode::idle);
}

TEST_F(SessionShortcutManagerTest, UnknownCommandsAreRefused)
{
    EXPECT_FALSE(manager.handleCommand("activate"));
    // The empty word is refused too, and neither refused command fires a callback.
    EXPECT_FALSE(manager.handleCommand(""));
    EXPECT_TRUE(events.isEmpty());
}

}  // namespace
