/*
 * Tests for the hotkey settings card's view model: recording shortcuts into its two fields, what
 * it writes to AppState, and the text it exposes. The fixture builds the card over a real AppState
 * and a predicate that reports a keyed chord as held by another app when its key code is in
 * heldElsewhere. record() plays a chord into a field as Qt key events, so each test goes through
 * the same keyPressed/keyReleased path the QML field uses. Results are read back from AppState and
 * from the field's error, key-cap text and capture flag.
 */
#include "dictation/ui/HotkeySettingsViewModel.h"

#include "app/AppState.h"
#include "dictation/QtPrinters.h"
#include "dictation/records/KeyCodeTable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace {

using M = HotkeyModifierKey;

// Shorthands for a modifier-only binding and a binding with one key code, so each case-table row
// fits on one line.
HotkeyBinding mods(HotkeyModifierSet set) { return {set, std::nullopt}; }
HotkeyBinding keyed(HotkeyModifierSet set, std::uint16_t code) { return {set, HotkeyKey{code}}; }

// Compared verbatim against advisories(), so any change to the view model's wording must be
// mirrored here.
const QString kDroppedNotice = QStringLiteral(
    "Your hands-free shortcut collided with the new push-to-talk keys, so it was cleared. Set a new one above.");
const QString kChordConflict = QString::fromUtf8(
    "A shortcut with a letter or number key couldn't be registered \u2014 another app is already using it. Pick a "
    "different combination.");

// Records a chord on a field as the view would deliver it.
void record(HotkeyRecorderViewModel& field, const HotkeyBinding& binding)
{
    // Each path starts capture first; without it the field would not interpret the key events that
    // follow.
    field.toggleCapture();
    if (binding.key) {
        // Only letter keys can be replayed: the key code must map through KeyCodeTable to a single
        // letter, or the assertion stops the helper.
        const auto letter = KeyCodeTable::ansiCharacter(binding.key->keyCode);
        ASSERT_TRUE(letter && letter->size() == 1 && letter->at(0).isLetter()) << binding.key->keyCode;
        // Derives the Qt key from the letter's offset from 'a'; for example, 'c' gives Qt::Key_A +
        // 2, which is Qt::Key_C.
        const int qtKey = Qt::Key_A + (letter->at(0).unicode() - u'a');
        Qt::KeyboardModifiers modifiers;
        if (binding.modifiers.contains(M::control))
            modifiers |= Qt::ControlModifier;
        if (binding.modifiers.contains(M::option))
            modifiers |= Qt::AltModifier;
        if (binding.modifiers.contains(M::shift))
            modifiers |= Qt::ShiftModifier;
        if (binding.modifiers.contains(M::command))
            modifiers |= Qt::MetaModifier;
        // A keyed chord is a single press that carries every modifier flag at once, with no
        // separate modifier presses or releases.
        field.keyPressed(qtKey, modifiers.toInt(), 0);
        return;
    }
    // Fixed order for pressing and releasing modifiers, and the mapping from each
    // HotkeyModifierKey to its Qt key and modifier flag.
    const struct {
        M modifier;
        int qtKey;
        Qt::KeyboardModifier flag;
    } keys[] = {{M::control, Qt::Key_Control, Qt::ControlModifier},
                {M::option, Qt::Key_Alt, Qt::AltModifier},
                {M::shift, Qt::Key_Shift, Qt::ShiftModifier},
                {M::command, Qt::Key_Meta, Qt::MetaModifier}};
    // Flags accumulate as keys go down. For {option, shift}, Alt is pressed with Alt, then Shift
    // with Alt|Shift.
    Qt::KeyboardModifiers held;
    for (const auto& key : keys) {
        if (!binding.modifiers.contains(key.modifier))
            continue;
        held |= key.flag;
        field.keyPressed(key.qtKey, held.toInt(), 0);
    }
    // Releases go in the same order, each reporting the flags held before its own flag is removed.
    // Continuing the example, Alt is released with Alt|Shift, then Shift with Shift.
    for (const auto& key : keys) {
        if (!binding.modifiers.contains(key.modifier))
            continue;
        field.keyReleased(key.qtKey, held.toInt());
        held &= ~Qt::KeyboardModifiers(key.flag);
    }
}

class HotkeySettingsViewModelTest : public ::testing::Test {
protected:
    AppState state;
    // Key codes that the conflict predicate reports as taken; tests fill it before recording.
    std::set<std::uint16_t> heldElsewhere;
    // Only bindings with a key can conflict; a modifier-only binding never matches this predicate.
    HotkeySettingsViewModel card{state, [this](const HotkeyBinding& b) {
                                     return b.key && heldElsewhere.contains(b.key->keyCode);
                                 }};
};

TEST_F(HotkeySettingsViewModelTest, RecordedShortcutsAreStoredOrRefusedWithTheirReason)
{
    // Key code 40 becomes taken, so only the "held by another app" row is refused through the
    // predicate.
    heldElsewhere = {40};
    const HotkeyConfig initial{mods({M::control, M::option}), std::nullopt};
    const struct {
        const char* what;
        bool handsFree;
        HotkeyBinding recorded;
        HotkeyConfig stored;
        QString error;
    } cases[] = {
        {"push-to-talk accepted", false, keyed({M::control, M::shift}, 2),
         {keyed({M::control, M::shift}, 2), std::nullopt}, {}},
        {"hands-free accepted", true, keyed({M::control}, 3), {mods({M::control, M::option}), keyed({M::control}, 3)},
         {}},
        {"rules", false, mods({M::shift}), initial,
         QStringLiteral("Shift alone fires every time you type a capital letter. Pair it with Alt, Ctrl, or Super.")},
        {"reserved by the desktop", false, keyed({M::command}, 0), initial,
         keyed({M::command}, 0).symbols() + QStringLiteral(" is reserved by the desktop for Show applications. Pick a "
                                                            "different combination.")},
        {"hands-free reserved", true, keyed({M::command}, 37), initial,
         keyed({M::command}, 37).symbols() + QStringLiteral(" is reserved by the desktop for Lock screen. Pick a "
                                                             "different combination.")},
        {"held by another app", true, keyed({M::control}, 40), initial,
         keyed({M::control}, 40).symbols()
             + QStringLiteral(" is already used by another app. Pick a different combination.")},
    };
    for (const auto& c : cases) {
        // Reset before each row so a refused recording can be checked against an unchanged config,
        // and an accepted one against one field changed.
        state.setHotkeyConfig(initial);
        // The row chooses which of the card's two recorders receives the chord.
        HotkeyRecorderViewModel& field = c.handsFree ? *card.handsFree() : *card.pushToTalk();
        record(field, c.recorded);
        // Refused rows expect the initial config; accepted rows expect only the recorded field to
        // change.
        EXPECT_EQ(state.hotkeyConfig(), c.stored) << c.what;
        EXPECT_EQ(field.captureError(), c.error) << c.what;
        // Capture must end after a chord, whether the chord was stored or refused.
        EXPECT_FALSE(field.isCapturing()) << c.what;
    }
}

TEST_F(HotkeySettingsViewModelTest, KeyCapsAndExplainerFollowTheStoredConfiguration)
{
    // Counts explainerChanged so the test can check the card re-emits it when AppState's config
    // changes.
    QSignalSpy explainer(&card, &HotkeySettingsViewModel::explainerChanged);
    state.setHotkeyConfig(HotkeyConfig{mods({M::control, M::option}), keyed({M::control}, 3)});
    // Key caps are read from the stored config, not from anything recorded on the field.
    EXPECT_EQ(card.pushToTalk()->keyCapText(), mods({M::control, M::option}).symbols());
    EXPECT_EQ(card.handsFree()->keyCapText(), keyed({M::control}, 3).symbols());
    EXPECT_EQ(card.explainer(), state.hotkeyConfig().explainer());
    EXPECT_GE(explainer.count(), 1);

    // Clearing hands-free leaves it unset and shows "Not set".
    card.handsFree()->clear();
    EXPECT_EQ(state.hotkeyConfig().handsFree, std::nullopt);
    EXPECT_EQ(card.handsFree()->keyCapText(), QStringLiteral("Not set"));

    // Clearing push-to-talk does not unset it; the default push-to-talk binding is restored.
    card.pushToTalk()->clear();
    EXPECT_EQ(state.hotkeyConfig().pushToTalk, HotkeyConfig::defaultConfig().pushToTalk);
    EXPECT_EQ(card.pushToTalk()->keyCapText(), HotkeyConfig::defaultConfig().pushToTalk.symbols());
}

TEST_F(HotkeySettingsViewModelTest, AdvisoriesListWarningsDroppedHandsFreeAndChordConflict)
{
    QSignalSpy advisories(&card, &HotkeySettingsViewModel::advisoriesChanged);
    // Two distinct modifier-only bindings produce no advisories.
    state.setHotkeyConfig(HotkeyConfig{mods({M::control, M::option}), mods({M::option, M::shift})});
    EXPECT_TRUE(card.advisories().isEmpty());

    // The new push-to-talk keys contain all of the hands-free keys; the expected result is that
    // hands-free is cleared and the dropped notice appears.
    record(*card.pushToTalk(), mods({M::option, M::shift, M::command}));
    EXPECT_EQ(state.hotkeyConfig(), (HotkeyConfig{mods({M::option, M::shift, M::command}), std::nullopt}));
    EXPECT_EQ(card.advisories(), QStringList{kDroppedNotice});

    // The chord-conflict flag adds its advisory after the dropped notice.
    state.setHasHotkeyChordConflict(true);
    EXPECT_EQ(card.advisories(), (QStringList{kDroppedNotice, kChordConflict}));

    // Recording a new hands-free shortcut removes the dropped notice, while the conflict advisory
    // stays.
    record(*card.handsFree(), keyed({M::control}, 4));
    EXPECT_EQ(card.advisories(), QStringList{kChordConflict});
    EXPECT_GE(advisories.count(), 3);

    state.setHasHotkeyChordConflict(false);
    // With no drop and no conflict, advisories equal the config's own warnings. A control-only
    // push-to-talk is expected to produce at least one warning.
    state.setHotkeyConfig(HotkeyConfig{mods({M::control}), std::nullopt});
    EXPECT_EQ(card.advisories(), state.hotkeyConfig().warnings());
    EXPECT_FALSE(card.advisories().isEmpty());
}

TEST_F(HotkeySettingsViewModelTest, CapturingSuspendsTheShortcutMatcherThroughAppState)
{
    QSignalSpy active(&state, &AppState::hotkeyCaptureActiveChanged);
    // Each toggle flips AppState's capture flag: start, stop, and then start on the other field.
    // This gives three signals carrying true, false and true.
    card.pushToTalk()->toggleCapture();
    card.pushToTalk()->toggleCapture();
    card.handsFree()->toggleCapture();
    ASSERT_EQ(active.count(), 3);
    EXPECT_EQ(active.at(0).at(0).toBool(), true);
    EXPECT_EQ(active.at(1).at(0).toBool(), false);
    EXPECT_EQ(active.at(2).at(0).toBool(), true);
}

}  // namespace
