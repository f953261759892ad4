/*
 * Tests the model behind the shortcut settings, which reads and writes a stored HotkeyConfig
 * through callbacks, checks candidates against rules, the desktop's reserved chords and a probe
 * for keys other apps hold, and derives advisory texts. The fixture wires each callback to a plain
 * field. A test steers the model by assigning those fields and observes it through the stored
 * config, the write count and the list of bindings the probe was asked about.
 */
#include "dictation/HotkeySettingsModel.h"

#include "dictation/QtPrinters.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using M = HotkeyModifierKey;

// A modifier-only binding with no key; for example, mods({M::shift}) is Shift alone.
HotkeyBinding mods(HotkeyModifierSet set) { return {set, std::nullopt}; }
// A modifier set plus a key code; for example, keyed({M::control}, 40) is Ctrl+K.
HotkeyBinding keyed(HotkeyModifierSet set, std::uint16_t code) { return {set, HotkeyKey{code}}; }

class HotkeySettingsModelTest : public ::testing::Test {
protected:
    // In order, the callbacks read the stored config, write it and count the write, report whether
    // a chord registration conflicted, and probe other apps. The probe logs every binding it is
    // asked about and answers true only for a keyed binding whose code is in heldElsewhere.
    HotkeySettingsModel model{{[this] { return stored; }, [this](const HotkeyConfig& c) { stored = c, ++writes; },
                               [this] { return chordConflict; },
                               [this](const HotkeyBinding& b) {
                                   probed.push_back(b);
                                   return b.key && heldElsewhere.contains(b.key->keyCode);
                               }}};
    HotkeyConfig stored = HotkeyConfig::defaultConfig();
    int writes = 0;
    bool chordConflict = false;
    std::set<std::uint16_t> heldElsewhere;
    std::vector<HotkeyBinding> probed;
};

TEST_F(HotkeySettingsModelTest, CandidatesAreCheckedByRulesThenTheDesktopThenOtherApps)
{
    // Code 40 counts as held elsewhere, so only the Ctrl+K case is refused by the probe.
    heldElsewhere = {40};
    const struct {
        const char* what;
        HotkeyConfig candidate;
        std::optional<QString> reason;
    } cases[] = {
        {"default", HotkeyConfig::defaultConfig(), std::nullopt},
        {"rules first", {mods({M::shift}), std::nullopt},
         QStringLiteral("Shift alone fires every time you type a capital letter. Pair it with Alt, Ctrl, or Super.")},
        {"reserved by the desktop", {keyed({M::option}, 48), std::nullopt},
         QString::fromUtf8("Alt+Tab is reserved by the desktop for Switch applications. Pick a different combination.")},
        {"held by another app", {keyed({M::control}, 40), std::nullopt},
         QString::fromUtf8("Ctrl+K is already used by another app. Pick a different combination.")},
        {"hands-free checked too", {mods({M::option, M::shift}), keyed({M::command}, 37)},
         QString::fromUtf8("Super+L is reserved by the desktop for Lock screen. Pick a different combination.")},
        {"free chord", {keyed({M::control, M::option}, 49), std::nullopt}, std::nullopt},
    };
    // The first failing check gives the reason. Shift alone fails the rules, Alt+Tab (48) is not
    // held yet the desktop refuses it, and in the fifth case the push-to-talk passes while the
    // hands-free Super+L is refused.
    for (const auto& c : cases)
        EXPECT_EQ(model.validationReason(c.candidate), c.reason) << c.what;
}

TEST_F(HotkeySettingsModelTest, BindingsInForceAreNotProbedAgain)
{
    stored = HotkeyConfig{keyed({M::control}, 40), std::nullopt};
    heldElsewhere = {40};  // our own grab, as the probe would see it
    // A candidate equal to the stored config is accepted without probing, because the probe would
    // see our own grab on 40 and refuse it.
    EXPECT_EQ(model.validationReason(stored), std::nullopt);
    EXPECT_TRUE(probed.empty());
}

TEST_F(HotkeySettingsModelTest, NewPushToTalkDropsACollidingHandsFreeWithANotice)
{
    stored = HotkeyConfig{mods({M::control, M::option}), mods({M::option, M::shift})};
    // The new push-to-talk Alt+Shift+Super collides with the hands-free Alt+Shift. The model
    // stores it with hands-free cleared and raises a notice that also appears among the
    // advisories.
    model.setPushToTalk(mods({M::option, M::shift, M::command}));
    EXPECT_EQ(stored, (HotkeyConfig{mods({M::option, M::shift, M::command}), std::nullopt}));
    ASSERT_TRUE(model.droppedHandsFreeNotice());
    EXPECT_TRUE(model.advisories().contains(*model.droppedHandsFreeNotice()));

    model.setHandsFree(keyed({M::control}, 4));
    EXPECT_FALSE(model.droppedHandsFreeNotice());
    EXPECT_EQ(stored.handsFree, keyed({M::control}, 4));

    // Clearing push-to-talk restores its default and leaves the hands-free binding in place.
    model.clearPushToTalk();
    EXPECT_EQ(stored.pushToTalk, HotkeyConfig::defaultConfig().pushToTalk);
    EXPECT_EQ(stored.handsFree, keyed({M::control}, 4));

    const int before = writes;
    model.setHandsFree(mods({M::option}));  // every push-to-talk press would fire it
    // A refused hands-free chord is never written, so the write count stays the same.
    EXPECT_EQ(writes, before);
    model.setHandsFree(std::nullopt);
    EXPECT_EQ(stored.handsFree, std::nullopt);
}

TEST_F(HotkeySettingsModelTest, AdvisoriesListWarningsNoticeAndChordConflict)
{
    EXPECT_TRUE(model.advisories().isEmpty());
    stored = HotkeyConfig{mods({M::control}), std::nullopt};
    // The conflict advisory follows the config's own warning, in that order.
    chordConflict = true;
    EXPECT_EQ(model.advisories(),
              (QStringList{QStringLiteral("Ctrl alone fires on every Ctrl-based shortcut. Pair it with another "
                                          "modifier for fewer false positives."),
                           QString::fromUtf8("A shortcut with a letter or number key couldn't be registered \u2014 "
                                             "another app is already using it. Pick a different combination.")}));
}

}  // namespace
