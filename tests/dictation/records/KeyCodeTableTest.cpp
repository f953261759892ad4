#include "dictation/records/KeyCodeTable.h"

#include "dictation/QtPrinters.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A layout given as key code -> typed text, for layouts other than US.
KeyCodeTable::LayoutTranslator layout(std::map<std::uint16_t, QString> keys)
{
    return [keys = std::move(keys)](std::uint16_t code) -> std::optional<QString> {
        if (auto it = keys.find(code); it != keys.end())
            return it->second;
        return std::nullopt;
    };
}

class KeyCodeTableTest : public ::testing::Test {
protected:
    void TearDown() override { KeyCodeTable::setLayoutTranslator({}); }
};

TEST_F(KeyCodeTableTest, LabelsNamedKeysCharacterKeysAndUnknownCodes)
{
    const struct {
        std::uint16_t code;
        const char* label;
    } cases[] = {
        {49, "Space"}, {103, "F11"}, {122, "F1"}, {90, "F20"}, {76, "Keypad Enter"},
        {123, "\u2190"}, {0, "A"}, {40, "K"}, {29, "0"}, {56, "Key 56"}, {200, "Key 200"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyCodeTable::label(c.code), QString::fromUtf8(c.label)) << c.code;
}

TEST_F(KeyCodeTableTest, CharacterLabelsFollowTheInstalledLayout)
{
    // On a French (AZERTY) layout the key of US "a" types q; named keys keep their labels.
    KeyCodeTable::setLayoutTranslator(layout({{0, "q"}, {12, "a"}, {49, " "}}));
    EXPECT_EQ(KeyCodeTable::label(0), "Q");
    EXPECT_EQ(KeyCodeTable::label(12), "A");
    EXPECT_EQ(KeyCodeTable::label(49), "Space");
    EXPECT_EQ(KeyCodeTable::label(40), "Key 40");
}

TEST_F(KeyCodeTableTest, KeyCodeOfCharacterPrefersTheLayoutThenAnsi)
{
    const struct {
        const char* character;
        std::optional<std::uint16_t> expected;
    } usCases[] = {{"h", 4}, {"H", 4}, {"7", 26}, {"m", 46}, {"\u00e9", std::nullopt}, {"-", std::nullopt}};
    for (const auto& c : usCases)
        EXPECT_EQ(KeyCodeTable::keyCode(QString::fromUtf8(c.character)), c.expected) << c.character;

    // German layout: z and y swap places; the layout wins over ANSI, and an
    // ASCII letter the layout lacks still falls back to ANSI.
    KeyCodeTable::setLayoutTranslator(layout({{16, "z"}, {6, "y"}, {4, "h"}, {33, "\u00fc"}}));
    EXPECT_EQ(KeyCodeTable::keyCode("z"), std::uint16_t(16));
    EXPECT_EQ(KeyCodeTable::keyCode("Y"), std::uint16_t(6));
    EXPECT_EQ(KeyCodeTable::keyCode(QString::fromUtf8("\u00fc")), std::uint16_t(33));
    EXPECT_EQ(KeyCodeTable::keyCode("k"), std::uint16_t(40));
    EXPECT_EQ(KeyCodeTable::keyCode(QString::fromUtf8("\u00e9")), std::nullopt);
}

TEST_F(KeyCodeTableTest, TwoKeysTypingTheSameTextMapToTheLowerCode)
{
    KeyCodeTable::setLayoutTranslator(layout({{50, "x"}, {7, "x"}, {90, "x"}}));
    EXPECT_EQ(KeyCodeTable::keyCode("x"), std::uint16_t(7));
}

TEST_F(KeyCodeTableTest, BareBindableKeysAreExactlyTheFunctionKeys)
{
    const auto& codes = KeyCodeTable::bareBindableKeyCodes();
    EXPECT_EQ(codes.size(), 20u);
    for (const auto code : codes)
        EXPECT_TRUE(KeyCodeTable::label(code).startsWith('F')) << code;
    EXPECT_FALSE(codes.contains(49));
    EXPECT_FALSE(codes.contains(0));
}

}  // namespace
