/*
 * Tests the value types behind a hotkey. HotkeyModifierKey has a stored raw name and a displayed
 * Linux name, such as option and Alt or command and Super. HotkeyModifierSet behaves as an
 * unordered set, and HotkeyBinding pairs such a set with an optional HotkeyKey, which holds a
 * numeric key code. displayOrder fixes how a binding reads, whatever order its set was built in,
 * and equality and hashing follow the same order-free rule.
 */
#include "dictation/records/HotkeyBinding.h"

#include "dictation/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;

TEST(HotkeyModifierKeyTest, RawValuesAndLinuxKeyNames)
{
    const struct {
        M key;
        const char* raw;
        const char* name;
    } cases[] = {
        {M::option, "option", "Alt"}, {M::control, "control", "Ctrl"}, {M::fn, "fn", "Fn"},
        {M::shift, "shift", "Shift"}, {M::command, "command", "Super"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotkeyModifier::rawValue(c.key), c.raw);
        EXPECT_EQ(HotkeyModifier::name(c.key), c.name);
        EXPECT_EQ(HotkeyModifier::fromRawValue(c.raw), c.key);
    }
    // Parsing accepts only raw values; the displayed name alt gives nothing.
    EXPECT_EQ(HotkeyModifier::fromRawValue("alt"), std::nullopt);
    EXPECT_EQ(HotkeyModifier::allCases().size(), 5);
    EXPECT_EQ(HotkeyModifier::displayOrder(), (QList<M>{M::control, M::option, M::shift, M::command, M::fn}));
}

TEST(HotkeyModifierSetTest, SubsetSizeAndEquality)
{
    const HotkeyModifierSet optionShift{M::option, M::shift};
    EXPECT_EQ(optionShift.size(), 2);
    // Subset checks include equal sets and the empty set, which is a subset of every set.
    EXPECT_TRUE(HotkeyModifierSet{M::option}.isSubsetOf(optionShift));
    EXPECT_TRUE(optionShift.isSubsetOf(optionShift));
    EXPECT_TRUE(HotkeyModifierSet{}.isSubsetOf(optionShift));
    EXPECT_FALSE(HotkeyModifierSet({M::option, M::control}).isSubsetOf(optionShift));
    EXPECT_EQ(optionShift, (HotkeyModifierSet{M::shift, M::option}));
    HotkeyModifierSet set = optionShift;
    set.remove(M::shift);
    EXPECT_EQ(set, HotkeyModifierSet{M::option});
}

// Modifiers come out in displayOrder, whatever order the set was written in, and the key comes
// last: {shift, option} reads Alt+Shift, and {option, control} with code 49 reads Ctrl+Alt+Space.
TEST(HotkeyBindingTest, KeysReadInDisplayOrderJoinedWithPlus)
{
    const struct {
        HotkeyBinding binding;
        const char* symbols;
    } cases[] = {
        {{{M::shift, M::option}, std::nullopt}, "Alt+Shift"},
        {{{M::option, M::control}, HotkeyKey{49}}, "Ctrl+Alt+Space"},
        {{{}, HotkeyKey{96}}, "F5"},
        {{{M::command}, HotkeyKey{40}}, "Super+K"},
        {{{M::fn, M::command, M::shift, M::option, M::control}, std::nullopt}, "Ctrl+Alt+Shift+Super+Fn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.binding.symbols(), QString::fromUtf8(c.symbols));
}

TEST(HotkeyBindingTest, EqualityAndHashIgnoreModifierOrderButNotTheKey)
{
    const HotkeyBinding a{{M::option, M::shift}, std::nullopt};
    const HotkeyBinding b{{M::shift, M::option}, std::nullopt};
    const HotkeyBinding withKey{{M::option, M::shift}, HotkeyKey{49}};
    const HotkeyBinding otherKey{{M::option, M::shift}, HotkeyKey{48}};
    EXPECT_EQ(a, b);
    // Equal bindings must give equal hashes, which the order-free comparison of the set makes
    // possible.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, withKey);
    EXPECT_NE(withKey, otherKey);
    EXPECT_EQ(withKey, (HotkeyBinding{{M::shift, M::option}, HotkeyKey{49}}));
}

// Codes in the first list may stand alone as a hotkey. Those in the second, including 49 (Space)
// and 0, may not.
TEST(HotkeyKeyTest, OnlyFunctionKeysAreSafeAlone)
{
    for (const std::uint16_t code : {122, 96, 105, 90})
        EXPECT_TRUE(HotkeyKey{code}.isSafeWithoutModifiers()) << code;
    for (const std::uint16_t code : {0, 49, 36, 53, 123})
        EXPECT_FALSE(HotkeyKey{code}.isSafeWithoutModifiers()) << code;
}

}  // namespace
