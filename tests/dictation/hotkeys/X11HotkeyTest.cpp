/*
 * Exercises the X11 hotkey path against a live X server. Keys are injected with xdotool or XTest,
 * and waitUntil polls for the manager's callbacks, which arrive asynchronously. One test holds and
 * releases the default modifier chord. Another checks that a chord grabbed by another client is
 * reported as a registration failure, that the other binding still works, and that a reinstall
 * takes the chord once it is freed. The last test changes the server keymap and layout group and
 * checks that KeyCodeTable labels follow while an X11KeyLabels object lives, then fall back to US.
 */
#include "dictation/HotkeyManager.h"
#include "dictation/X11ShortcutBackend.h"
#include "dictation/records/KeyCodeTable.h"
#include "platform/x11/GlobalShortcuts.h"

#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using M = HotkeyModifierKey;

void xdotool(const QStringList& args)
{
    // An ASSERT in a void helper returns only from the helper. A failed xdotool call marks the
    // test failed, but the caller goes on to its waitUntil, which then times out.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

// Records start and stop in one ordered list, and each chord-registration report as a bool where
// true means registration failed.
struct Recorder {
    explicit Recorder(HotkeyManager& manager)
    {
        manager.onRecordingStart = [this] { events << "start"; };
        manager.onRecordingStop = [this] { events << "stop"; };
        manager.onChordRegistrationFailed = [this](bool failed) { chordFailures << failed; };
    }
    QStringList events;
    QList<bool> chordFailures;
};

TEST(X11HotkeyTest, DefaultShortcutHeldWithAltAndShift)
{
    HotkeyManager manager(std::make_unique<X11ShortcutBackend>());
    Recorder recorder(manager);
    manager.setup(HotkeyConfig::defaultConfig());
    // A single false report means the default chord registered without conflict.
    EXPECT_EQ(recorder.chordFailures, QList<bool>{false});

    // Holding only Alt and Shift starts push-to-talk, so the default binding needs no non-modifier
    // key.
    xdotool({"keydown", "alt", "keydown", "shift"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 1; }));
    EXPECT_EQ(manager.recordingMode(), HotkeyRecordingMode::pushToTalk);
    xdotool({"keyup", "shift", "keyup", "alt"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events.join(','), "start,stop");
}

TEST(X11HotkeyTest, KeyedHandsFreeTogglesAndAGrabbedChordIsAConflict)
{
    x11::GlobalShortcuts otherApp;
    // Another client holds this grab first, so the manager's later attempt conflicts.
    ASSERT_EQ(otherApp.grab(9, 65, x11::control | x11::alt), x11::GlobalShortcuts::GrabResult::grabbed);

    HotkeyManager manager(std::make_unique<X11ShortcutBackend>());
    Recorder recorder(manager);
    // Push-to-talk Ctrl+Alt+Space is taken; hands-free Super+H still works.
    manager.setup(HotkeyConfig{{{M::control, M::option}, HotkeyKey{49}}, HotkeyBinding{{M::command}, HotkeyKey{4}}});
    // One true report: push-to-talk failed to register, yet setup still installed the hands-free
    // binding.
    EXPECT_EQ(recorder.chordFailures, QList<bool>{true});

    xdotool({"key", "super+h"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 1; }));
    // One tap of the hands-free key enters continuous mode, and the second tap stops it.
    EXPECT_EQ(manager.recordingMode(), HotkeyRecordingMode::continuous);
    xdotool({"key", "super+h"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events.join(','), "start,stop");

    // The probe matches modifiers exactly: the same key with Ctrl+Shift is not held by anyone.
    EXPECT_TRUE(x11ChordHeldByAnotherApp({{M::control, M::option}, HotkeyKey{49}}));
    EXPECT_FALSE(x11ChordHeldByAnotherApp({{M::control, M::shift}, HotkeyKey{49}}));

    // Once the other app lets go, a refresh takes the chord.
    otherApp.ungrabAll();
    // reinstallMonitors registers again and appends a fresh report, now false. The space chord
    // then gives its own start and stop, for four events.
    manager.reinstallMonitors();
    EXPECT_EQ(recorder.chordFailures.last(), false);
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 4; }));
    EXPECT_EQ(recorder.events.join(','), "start,stop,start,stop");
}

void setxkbmap(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), args), 0);
}

// Makes the layout at `group` of the configured ones the active one, as a
// desktop's layout switcher does.
void lockLayoutGroup(unsigned group)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // XkbLockGroup only queues the request. XSync sends it and waits, so the switch reaches the
    // server before the display closes.
    ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, group));
    XSync(display, False);
    XCloseDisplay(display);
}

void pressAndReleaseShift()
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(X11HotkeyTest, KeyLabelsFollowTheServerLayoutAndItsChangesWhileTheyLive)
{
    // With the French keymap, code 0 reads Q and code 12 reads A.
    setxkbmap({"fr"});
    int changes = 0;
    {
        // Labels follow the server only while this object lives. The inner scope ends before the
        // final check so its destructor has run.
        const X11KeyLabels labels;
        QObject::connect(&labels, &X11KeyLabels::layoutChanged, [&] { ++changes; });
        EXPECT_EQ(KeyCodeTable::label(0), "Q");
        EXPECT_EQ(KeyCodeTable::label(49), "Space");
        EXPECT_EQ((HotkeyBinding{{M::command}, HotkeyKey{12}}).symbols(), QString::fromUtf8("Super+A"));

        // A new keymap while the app runs: the key left of U types Z on a
        // German keyboard.
        setxkbmap({"de"});
        // Polls until the keymap notification has been handled and the table shows the new layout.
        // On timeout, the current label is printed.
        EXPECT_TRUE(wendle::test::waitUntil([&] { return changes > 0 && KeyCodeTable::label(16) == "Z"; }))
            << KeyCodeTable::label(16).toStdString();
        EXPECT_EQ(KeyCodeTable::label(0), "A");

        // Two layouts configured, switched between without a new keymap.
        setxkbmap({"-layout", "us,fr"});
        lockLayoutGroup(0);
        EXPECT_TRUE(wendle::test::waitUntil([&] { return KeyCodeTable::label(0) == "A"; }));
        // The count is taken here, so the next switch must raise it: a group lock with no new
        // keymap must still emit layoutChanged.
        const int before = changes;
        lockLayoutGroup(1);
        EXPECT_TRUE(wendle::test::waitUntil([&] { return changes > before && KeyCodeTable::label(0) == "Q"; }))
            << KeyCodeTable::label(0).toStdString();
        lockLayoutGroup(0);
        EXPECT_TRUE(wendle::test::waitUntil([&] { return KeyCodeTable::label(0) == "A"; }));

        // A modifier press is no layout change. Sent straight through XTest:
        // xdotool locks the group of each key it sends and restores it.
        const int settled = changes;
        pressAndReleaseShift();
        // A condition that never holds turns waitUntil into a plain 500 ms wait, giving any stray
        // notification time to arrive before the count is compared.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(changes, settled);
        setxkbmap({"fr"});
        EXPECT_TRUE(wendle::test::waitUntil([&] { return KeyCodeTable::label(0) == "Q"; }));
    }
    // Once they are gone the labels fall back to the US layout.
    EXPECT_EQ(KeyCodeTable::label(0), "A");
    // Restores the US keymap for whatever runs next on this server.
    setxkbmap({"us"});
}

}  // namespace
