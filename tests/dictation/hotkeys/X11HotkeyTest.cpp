#include "dictation/HotkeyManager.h"
#include "dictation/X11ShortcutBackend.h"
#include "dictation/records/KeyCodeTable.h"
#include "platform/x11/GlobalShortcuts.h"

#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;

void xdotool(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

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
    EXPECT_EQ(recorder.chordFailures, QList<bool>{false});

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
    ASSERT_EQ(otherApp.grab(9, 65, x11::control | x11::alt), x11::GlobalShortcuts::GrabResult::grabbed);

    HotkeyManager manager(std::make_unique<X11ShortcutBackend>());
    Recorder recorder(manager);
    // Push-to-talk Ctrl+Alt+Space is taken; hands-free Super+H still works.
    manager.setup(HotkeyConfig{{{M::control, M::option}, HotkeyKey{49}}, HotkeyBinding{{M::command}, HotkeyKey{4}}});
    EXPECT_EQ(recorder.chordFailures, QList<bool>{true});

    xdotool({"key", "super+h"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 1; }));
    EXPECT_EQ(manager.recordingMode(), HotkeyRecordingMode::continuous);
    xdotool({"key", "super+h"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events.join(','), "start,stop");

    EXPECT_TRUE(x11ChordHeldByAnotherApp({{M::control, M::option}, HotkeyKey{49}}));
    EXPECT_FALSE(x11ChordHeldByAnotherApp({{M::control, M::shift}, HotkeyKey{49}}));

    // Once the other app lets go, a refresh takes the chord.
    otherApp.ungrabAll();
    manager.reinstallMonitors();
    EXPECT_EQ(recorder.chordFailures.last(), false);
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return recorder.events.size() == 4; }));
    EXPECT_EQ(recorder.events.join(','), "start,stop,start,stop");
}

TEST(X11HotkeyTest, KeyLabelsFollowTheServerLayout)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("fr")}), 0);
    installX11KeyLabels();
    EXPECT_EQ(KeyCodeTable::label(0), "Q");
    EXPECT_EQ(KeyCodeTable::label(49), "Space");
    EXPECT_EQ((HotkeyBinding{{M::command}, HotkeyKey{12}}).symbols(), QString::fromUtf8("Super+A"));
}

}  // namespace
