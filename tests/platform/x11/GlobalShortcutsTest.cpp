/*
 * Exercises x11::GlobalShortcuts on a live X server, with xdotool acting as another client that
 * makes key events. watchModifiers makes the object emit modifiersChanged with the whole held set
 * on each change. grab ties an id to a keycode plus modifier mask, and chordEvent reports that id
 * on press and on release. Signals arrive through the event loop, so every check waits for them
 * with waitUntil. Separate instances use separate connections, which is how the conflict test
 * stands in for another application.
 */
#include "platform/x11/GlobalShortcuts.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr int kSpaceKeycode = 65;  // evdev: KEY_SPACE (57) + 8
// evdev KEY_F5 (63) + 8.
constexpr int kF5Keycode = 71;

void xdotool(const QStringList& args)
{
    // An assertion in a void helper ends only the helper, so the calling test goes on after a
    // failed command.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

TEST(GlobalShortcutsTest, ReportsModifierPressesFromAnyClient)
{
    x11::GlobalShortcuts shortcuts;
    ASSERT_TRUE(shortcuts.isConnected());
    ASSERT_TRUE(shortcuts.watchModifiers());
    QList<unsigned> seen;
    QObject::connect(&shortcuts, &x11::GlobalShortcuts::modifiersChanged, [&](unsigned held) { seen << held; });

    xdotool({"keydown", "alt", "keydown", "shift"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return seen.size() >= 2; }));
    // One signal per key-down, carrying the whole set: Alt, then Alt with Shift. Releasing Shift
    // first gives Alt, then nothing.
    EXPECT_EQ(seen[0], unsigned(x11::alt));
    EXPECT_EQ(seen[1], unsigned(x11::alt | x11::shift));
    EXPECT_EQ(shortcuts.heldModifiers(), unsigned(x11::alt | x11::shift));

    xdotool({"keyup", "shift", "keyup", "alt"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen[2], unsigned(x11::alt));
    EXPECT_EQ(seen[3], 0u);
    EXPECT_EQ(shortcuts.heldModifiers(), 0u);

    // A plain key is not a modifier change.
    xdotool({"key", "a"});
    // The plain "a" emits nothing, so the next two signals are Control down (seen[4]) and then
    // Control up.
    xdotool({"keydown", "ctrl", "keyup", "ctrl"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return seen.size() >= 6; }));
    EXPECT_EQ(seen[4], unsigned(x11::control));
}

TEST(GlobalShortcutsTest, GrabbedChordGivesOnePressAndOneRelease)
{
    x11::GlobalShortcuts shortcuts;
    ASSERT_EQ(shortcuts.grab(1, kSpaceKeycode, x11::control | x11::alt), x11::GlobalShortcuts::GrabResult::grabbed);
    ASSERT_EQ(shortcuts.grab(2, kF5Keycode, 0), x11::GlobalShortcuts::GrabResult::grabbed);
    QList<QPair<int, bool>> events;
    QObject::connect(&shortcuts, &x11::GlobalShortcuts::chordEvent,
                     [&](int id, bool pressed) { events.append({id, pressed}); });

    // Held long enough to auto-repeat on a real keyboard: still one press.
    xdotool({"keydown", "ctrl+alt+space"});
    // A second key-down of space while the chord is held stands in for auto-repeat. Only one press
    // and one release of id 1 are expected.
    xdotool({"keydown", "space"});
    xdotool({"keyup", "ctrl+alt+space"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0], qMakePair(1, true));
    EXPECT_EQ(events[1], qMakePair(1, false));

    // With Caps Lock on the grab still fires.
    xdotool({"key", "Caps_Lock"});
    xdotool({"key", "F5"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return events.size() >= 4; }));
    EXPECT_EQ(events[2], qMakePair(2, true));
    xdotool({"key", "Caps_Lock"});

    // Wrong modifiers do not fire it; after ungrab nothing fires.
    shortcuts.ungrab(2);
    // alt+space lacks Control and F5 is no longer grabbed, so only ctrl+alt+space gives events 4
    // and 5.
    xdotool({"key", "alt+space", "F5", "ctrl+alt+space"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return events.size() >= 6; }));
    EXPECT_EQ(events[4], qMakePair(1, true));
    EXPECT_EQ(events[5], qMakePair(1, false));
}

TEST(GlobalShortcutsTest, AChordHeldByAnotherClientIsAConflict)
{
    x11::GlobalShortcuts other;  // a separate connection: another application
    ASSERT_EQ(other.grab(7, kSpaceKeycode, x11::control), x11::GlobalShortcuts::GrabResult::grabbed);

    x11::GlobalShortcuts ours;
    // The same keycode and mask held on another connection is refused. A different mask on that
    // keycode is a separate grab and succeeds.
    EXPECT_EQ(ours.grab(1, kSpaceKeycode, x11::control), x11::GlobalShortcuts::GrabResult::heldByAnotherClient);
    EXPECT_EQ(ours.grab(2, kSpaceKeycode, x11::control | x11::shift), x11::GlobalShortcuts::GrabResult::grabbed);

    // Once the other application lets go, the chord is ours to take, and our
    // failed attempt left nothing half-grabbed behind.
    other.ungrabAll();
    EXPECT_EQ(ours.grab(1, kSpaceKeycode, x11::control), x11::GlobalShortcuts::GrabResult::grabbed);
    // A fresh connection is refused, which shows that the retry really holds the chord.
    x11::GlobalShortcuts third;
    EXPECT_EQ(third.grab(3, kSpaceKeycode, x11::control), x11::GlobalShortcuts::GrabResult::heldByAnotherClient);
}

}  // namespace
