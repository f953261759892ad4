/*
 * Checks the rules HotkeyConfig applies to a push-to-talk binding paired with an optional
 * hands-free binding. validationError returns a refusal message or nothing, and warnings lists
 * advisories in a fixed order. explainer and agentConflictReason produce user-facing text, and
 * fromLegacy turns a single stored modifier name into a full configuration. Messages are compared
 * as exact strings, so a change in wording must be made here too. The mods and keyed helpers build
 * bindings without and with a key.
 */
#include "dictation/records/HotkeyConfig.h"

#include "dictation/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;

HotkeyBinding mods(HotkeyModifierSet set) { return {set, std::nullopt}; }
HotkeyBinding keyed(HotkeyModifierSet set, std::uint16_t code) { return {set, HotkeyKey{code}}; }

// Used in each case where all of hands-free's modifiers are among push-to-talk's and both have the
// same key or neither has one. Giving hands-free a different key or an added modifier or key
// avoids it.
const QString kHandsFreeSwallowed = QStringLiteral(
    "This hands-free shortcut would fire on every push-to-talk press, so push-to-talk could never start. Give it a "
    "different key or modifier.");
// Fn is refused wherever it appears, even beside code 96, which may otherwise stand alone.
const QString kFnRefused = QStringLiteral(
    "Fn can't be detected on Linux, so it can't be part of a shortcut. Use Ctrl, Alt, Shift, or Super.");

// Bare keys pass only for function keys: code 105 alone passes, while code 0 is refused with a
// message naming it A. Among lone modifiers, Alt and Ctrl pass and Shift and Super do not, yet
// Shift together with Super, or with a key, is accepted.
TEST(HotkeyConfigValidationTest, RefusesAndAcceptsConfigurations)
{
    const struct {
        const char* what;
        HotkeyConfig config;
        std::optional<QString> error;
    } cases[] = {
        {"default", HotkeyConfig::defaultConfig(), std::nullopt},
        {"bare F13", {keyed({}, 105), std::nullopt}, std::nullopt},
        {"bare letter", {keyed({}, 0), std::nullopt},
         QString::fromUtf8("Push-to-talk needs a modifier \u2014 \u201cA\u201d alone would trigger every time you type "
                           "it. Function keys (F1\u2013F20) can be used on their own.")},
        {"empty", {mods({}), std::nullopt}, QStringLiteral("Push-to-talk needs at least one modifier or key.")},
        {"option alone", {mods({M::option}), std::nullopt}, std::nullopt},
        {"control alone", {mods({M::control}), std::nullopt}, std::nullopt},
        {"shift alone", {mods({M::shift}), std::nullopt},
         QStringLiteral("Shift alone fires every time you type a capital letter. Pair it with Alt, Ctrl, or Super.")},
        {"command alone", {mods({M::command}), std::nullopt},
         QStringLiteral("Super alone fires on every Super shortcut (Super+L, Super+Tab, the app menu). Pair it with Alt, Ctrl, or Shift.")},
        {"shift and command", {mods({M::shift, M::command}), std::nullopt}, std::nullopt},
        {"shift with a key", {keyed({M::shift}, 40), std::nullopt}, std::nullopt},
        {"fn alone", {mods({M::fn}), std::nullopt}, kFnRefused},
        {"fn with space", {keyed({M::fn}, 49), std::nullopt}, kFnRefused},
        {"F5 with fn", {keyed({M::fn}, 96), std::nullopt}, kFnRefused},
        {"hands-free empty", {mods({M::option}), mods({})},
         QStringLiteral("Hands-free needs at least one modifier or key.")},
        {"hands-free subset", {mods({M::option, M::shift}), mods({M::option})}, kHandsFreeSwallowed},
        {"same binding twice", {mods({M::option, M::shift}), mods({M::option, M::shift})}, kHandsFreeSwallowed},
        {"same key under fewer modifiers", {keyed({M::control, M::option}, 49), keyed({M::control}, 49)},
         kHandsFreeSwallowed},
        {"hands-free adds a key", {mods({M::option, M::shift}), keyed({M::option, M::shift}, 49)}, std::nullopt},
        {"hands-free keyed, push-to-talk different key", {keyed({M::control}, 40), keyed({M::control}, 4)},
         std::nullopt},
        {"hands-free superset", {mods({M::option}), mods({M::option, M::control})}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyConfig::validationError(c.config), c.error) << c.what;
}

// The Ctrl advisory comes from a binding that is Ctrl alone without a key, in either slot. The
// containment advisory comes when push-to-talk has no key and its modifiers lie inside
// hands-free's, and its text names hands-free's keys. A keyed push-to-talk gets no containment
// advisory, as the last case with keys 40 and 49 shows.
TEST(HotkeyConfigWarningsTest, ListsAdvisoriesInOrder)
{
    const QString control = QStringLiteral(
        "Ctrl alone fires on every Ctrl-based shortcut. Pair it with another modifier for fewer false "
        "positives.");
    const struct {
        const char* what;
        HotkeyConfig config;
        QStringList warnings;
    } cases[] = {
        {"default", HotkeyConfig::defaultConfig(), {}},
        {"control push-to-talk", {mods({M::control}), std::nullopt}, {control}},
        {"control twice gives one warning", {mods({M::control}), keyed({M::control}, 4)},
         {control, QString::fromUtf8("Push-to-talk is part of your hands-free shortcut. Holding Ctrl+H will start "
                                     "push-to-talk first, then switch to hands-free \u2014 usually what you want, "
                                     "but worth knowing.")}},
        {"control hands-free only", {mods({M::option, M::shift}), mods({M::control})}, {control}},
        {"control with a key", {keyed({M::control}, 40), std::nullopt}, {}},
        {"push-to-talk inside hands-free", {mods({M::option, M::shift}), keyed({M::option, M::shift}, 49)},
         {QString::fromUtf8("Push-to-talk is part of your hands-free shortcut. Holding Alt+Shift+Space will start "
                            "push-to-talk first, then switch to hands-free \u2014 usually what you want, but worth "
                            "knowing.")}},
        {"keyed push-to-talk with other key", {keyed({M::option}, 40), keyed({M::option, M::shift}, 49)}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.config.warnings(), c.warnings) << c.what;
}

TEST(HotkeyConfigTextsTest, ExplainerAndAgentConflict)
{
    // The explainer says "Hold" for push-to-talk and adds a "Press … to toggle" sentence only when
    // there is a hands-free binding.
    EXPECT_EQ(HotkeyConfig::defaultConfig().explainer(), QString::fromUtf8("Hold Alt+Shift to talk."));
    const HotkeyConfig both{mods({M::option, M::shift}), keyed({M::control}, 49)};
    EXPECT_EQ(both.explainer(),
              QString::fromUtf8("Hold Alt+Shift to talk. Press Ctrl+Space to toggle hands-free."));

    // The reason is given whenever either binding's modifiers are exactly Ctrl, in push-to-talk or
    // hands-free. Ctrl with Alt gives none.
    const QString reason = QStringLiteral(
        "Ctrl alone conflicts with double-Ctrl computer use. Choose Alt, or pair Ctrl with another modifier.");
    EXPECT_EQ(HotkeyConfig::defaultConfig().agentConflictReason(), std::nullopt);
    EXPECT_EQ(both.agentConflictReason(), reason);  // keys are not considered
    EXPECT_EQ((HotkeyConfig{keyed({M::control}, 40), std::nullopt}).agentConflictReason(), reason);
    EXPECT_EQ((HotkeyConfig{mods({M::control, M::option}), std::nullopt}).agentConflictReason(), std::nullopt);
}

TEST(HotkeyConfigLegacyTest, MapsTheOldSingleModifierSetting)
{
    QStringList lines;
    // Collects migration log lines so the test can check that only the Fn mapping logs anything.
    const HotkeyLogSink log = [&](const QString& line) { lines << line; };

    // An old option or control setting becomes that modifier for push-to-talk and the same
    // modifier plus Shift for hands-free. command and the empty string give no configuration and
    // no log line.
    EXPECT_EQ(HotkeyConfig::fromLegacy("option", log),
              (HotkeyConfig{mods({M::option}), mods({M::option, M::shift})}));
    EXPECT_EQ(HotkeyConfig::fromLegacy("control", log),
              (HotkeyConfig{mods({M::control}), mods({M::control, M::shift})}));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(HotkeyConfig::fromLegacy("command", log), std::nullopt);
    EXPECT_EQ(HotkeyConfig::fromLegacy("", log), std::nullopt);

    // Fn cannot be seen here, so the old Fn setting becomes the default.
    EXPECT_EQ(HotkeyConfig::fromLegacy("fn", log), HotkeyConfig::defaultConfig());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromUtf8("Hotkey migration: push-to-talk Fn is not usable \u2014 falling back to "
                                          "the default binding"));
}

}  // namespace
