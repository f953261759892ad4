/*
 * Tests the JSON form of HotkeyConfig. toJson leaves out hands-free and the key when they are
 * absent, and fromJson reads them back, reporting malformed input through an optional error
 * string. fromJson also migrates older shapes that stored a modifier list with a separate
 * hands-free key or letter, reporting each dropped or replaced part through an optional log
 * callback. Legacy letters become key codes through KeyCodeTable, whose layout translator a test
 * can replace.
 */
#include "dictation/records/HotkeyConfig.h"
#include "dictation/records/KeyCodeTable.h"

#include <QJsonDocument>

#include "dictation/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;

// Text that isn't a JSON object gives an empty object, so such cases still reach fromJson.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(HotkeyJsonTest, DefaultEncodesWithoutKeyOrHandsFreeAndRoundTrips)
{
    const QJsonObject json = HotkeyConfig::defaultConfig().toJson();
    EXPECT_FALSE(json.contains("handsFree"));
    EXPECT_FALSE(json.value("pushToTalk").toObject().contains("key"));
    EXPECT_EQ(HotkeyConfig::fromJson(json), HotkeyConfig::defaultConfig());
    // The order of the stored modifier array doesn't matter: ["shift","option"] decodes to the
    // default.
    EXPECT_EQ(HotkeyConfig::fromJson(parse(R"({"pushToTalk":{"modifiers":["shift","option"]}})")),
              HotkeyConfig::defaultConfig());
}

TEST(HotkeyJsonTest, FullConfigurationRoundTrips)
{
    const HotkeyConfig config{{{M::control, M::command}, HotkeyKey{49}}, HotkeyBinding{{M::option}, HotkeyKey{122}}};
    // Goes through compact text and back, so the round trip covers serialization as well as the
    // object form.
    const QByteArray text = QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(HotkeyConfig::fromJson(QJsonDocument::fromJson(text).object()), config);
}

TEST(HotkeyJsonTest, MalformedValuesFailToDecode)
{
    // Every entry must fail with a non-empty error. They include a missing or unknown modifier, a
    // key without keyCode, or one outside 0..65535 or given as a string, a non-string modifier, an
    // empty object, and a legacy hands-free key of unknown kind or modifier.
    const char* cases[] = {
        R"({"pushToTalk":{}})",
        R"({"pushToTalk":{"modifiers":["alt"]}})",
        R"({"pushToTalk":{"modifiers":["option"],"key":{}}})",
        R"({"pushToTalk":{"modifiers":["option"],"key":{"keyCode":70000}}})",
        R"({"pushToTalk":{"modifiers":["option"],"key":{"keyCode":-1}}})",
        R"({"pushToTalk":{"modifiers":["option"],"key":{"keyCode":"12"}}})",
        R"({"pushToTalk":{"modifiers":["option"]},"handsFree":{"modifiers":[7]}})",
        R"({})",
        R"({"modifiers":["option"],"handsFreeKey":{"kind":"chord"}})",
        R"({"modifiers":["option"],"handsFreeKey":{"kind":"modifier","modifier":"hyper"}})",
    };
    for (const char* json : cases) {
        QString error;
        EXPECT_EQ(HotkeyConfig::fromJson(parse(json), &error), std::nullopt) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
    QString error;
    // An empty letter in the handsFreeKey shape is an error with its own message, while an empty
    // handsFreeLetter below just means no hands-free binding.
    EXPECT_EQ(HotkeyConfig::fromJson(parse(R"({"modifiers":["option"],"handsFreeKey":{"kind":"letter","letter":""}})"),
                                     &error),
              std::nullopt);
    EXPECT_EQ(error, "Empty letter");
}

TEST(HotkeyJsonTest, LegacyShapesMigrate)
{
    // A legacy hands-free modifier that would equal push-to-talk is dropped and logged, and empty
    // modifiers fall back to the default with a log line naming an empty binding. A
    // handsFreeLetter adds its first letter as a key to push-to-talk's modifiers, so "hello" maps
    // like "h" to code 4. handsFreeKey wins over handsFreeLetter, and a letter the layout can't
    // map is dropped and logged.
    const struct {
        const char* json;
        HotkeyConfig expected;
        const char* logLine;  // empty when none
    } cases[] = {
        {R"({"modifiers":["option","shift"],"handsFreeKey":{"kind":"modifier","modifier":"shift"}})",
         HotkeyConfig::defaultConfig(),
         "Hotkey migration: dropping hands-free Alt+Shift \u2014 not representable alongside push-to-talk "
         "Alt+Shift. Push-to-talk preserved."},
        {R"({"modifiers":[]})", HotkeyConfig::defaultConfig(),
         "Hotkey migration: push-to-talk  is not usable \u2014 falling back to the default binding"},
        {R"({"modifiers":["control"],"handsFreeLetter":"h"})",
         {{{M::control}, std::nullopt}, HotkeyBinding{{M::control}, HotkeyKey{4}}}, ""},
        {R"({"modifiers":["control"],"handsFreeLetter":"hello"})",
         {{{M::control}, std::nullopt}, HotkeyBinding{{M::control}, HotkeyKey{4}}}, ""},
        {R"({"modifiers":["control"],"handsFreeLetter":""})", {{{M::control}, std::nullopt}, std::nullopt}, ""},
        {R"({"modifiers":["option"],"handsFreeKey":{"kind":"modifier","modifier":"control"},"handsFreeLetter":"h"})",
         {{{M::option}, std::nullopt}, HotkeyBinding{{M::option, M::control}, std::nullopt}}, ""},
        {R"({"modifiers":["option"],"handsFreeKey":{"kind":"letter","letter":"\u00e9t\u00e9"}})",
         {{{M::option}, std::nullopt}, std::nullopt},
         "Hotkey migration: dropping unmappable hands-free letter '\u00e9'"},
    };
    // Each case gets its own log list; joined with '|', an empty list gives the empty string that
    // means no line.
    for (const auto& c : cases) {
        QStringList lines;
        const auto config =
            HotkeyConfig::fromJson(parse(c.json), nullptr, [&](const QString& line) { lines << line; });
        EXPECT_EQ(config, c.expected) << c.json;
        EXPECT_EQ(lines.join('|'), QString::fromUtf8(c.logLine)) << c.json;
    }
}

TEST(HotkeyJsonTest, LegacyLetterUsesTheCurrentLayout)
{
    // On a German layout z sits where US y is.
    KeyCodeTable::setLayoutTranslator([](std::uint16_t code) -> std::optional<QString> {
        if (code == 16)
            return QStringLiteral("z");
        return std::nullopt;
    });
    // The stored letter Z matches the translator's lower-case z, so the key is found by what the
    // current layout produces.
    const auto config = HotkeyConfig::fromJson(parse(R"({"modifiers":["option"],"handsFreeLetter":"Z"})"));
    // Resetting the translator right after decoding keeps this layout from reaching later tests.
    KeyCodeTable::setLayoutTranslator({});
    // Each level is optional, so all three are checked before keyCode is read.
    ASSERT_TRUE(config && config->handsFree && config->handsFree->key);
    EXPECT_EQ(config->handsFree->key->keyCode, 16);
}

}  // namespace
