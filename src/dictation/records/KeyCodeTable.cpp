/*
 * Maps the app's virtual key codes to labels and back. Fixed tables cover named keys and the US
 * ANSI letters and digits, and other character keys go through the layout translator. That
 * translator is a function-local static that starts empty, so translate() falls back to the ANSI
 * table until one is installed. The reverse map from typed text to code is built from the
 * translator on demand and cached until setLayoutTranslator() replaces the translator.
 */
#include "dictation/records/KeyCodeTable.h"

#include <map>

namespace KeyCodeTable {
namespace {

struct NamedKey {
    std::uint16_t code;
    const char* label;
};

// Labels are UTF-8 so the arrows survive.
constexpr NamedKey kNamedKeys[] = {
    {49, "Space"},        {48, "Tab"},         {36, "Return"},     {53, "Esc"},
    {51, "Delete"},       {117, "Fwd Del"},    {115, "Home"},      {119, "End"},
    {116, "Page Up"},     {121, "Page Down"},  {114, "Help"},      {123, "\u2190"},
    {124, "\u2192"},      {126, "\u2191"},     {125, "\u2193"},    {76, "Keypad Enter"},
    {122, "F1"},          {120, "F2"},         {99, "F3"},         {118, "F4"},
    {96, "F5"},           {97, "F6"},          {98, "F7"},         {100, "F8"},
    {101, "F9"},          {109, "F10"},        {103, "F11"},       {111, "F12"},
    {105, "F13"},         {107, "F14"},        {113, "F15"},       {106, "F16"},
    {64, "F17"},          {79, "F18"},         {80, "F19"},        {90, "F20"},
};

struct AnsiKey {
    char character;
    std::uint16_t code;
};

constexpr AnsiKey kAnsiKeys[] = {
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},
    {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16},
    {'t', 17}, {'1', 18}, {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23}, {'9', 25},
    {'7', 26}, {'8', 28}, {'0', 29}, {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35}, {'l', 37},
    {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46},
};

// Default-constructed, so until a platform layer installs a translator the function is empty and
// translate() answers from kAnsiKeys.
LayoutTranslator& installedTranslator()
{
    static LayoutTranslator translator;
    return translator;
}

// An empty optional means the reverse map has not yet been built for the current translator;
// setLayoutTranslator() resets it to that state.
std::optional<std::map<QString, std::uint16_t>>& cachedReverseMap()
{
    static std::optional<std::map<QString, std::uint16_t>> cache;
    return cache;
}

// Built on first need and kept: it serves the one-off migration of old stored
// shortcuts. When two keys type the same text the lower code wins. An empty
// map is not cached so a layout that becomes readable later is still seen.
const std::map<QString, std::uint16_t> layoutReverseMap()
{
    if (cachedReverseMap())
        return *cachedReverseMap();
    std::map<QString, std::uint16_t> map;
    // Codes are asked in ascending order and emplace keeps an existing entry, which is why the
    // lower code wins when two keys type the same text.
    for (std::uint16_t code = 0; code <= 127; ++code) {
        const auto text = translate(code);
        if (!text || text->isEmpty())
            continue;
        map.emplace(*text, code);
    }
    if (!map.empty())
        cachedReverseMap() = map;
    return map;
}

}  // namespace

void setLayoutTranslator(LayoutTranslator translator)
{
    installedTranslator() = std::move(translator);
    cachedReverseMap().reset();
}

std::optional<QString> namedKeyLabel(std::uint16_t keyCode)
{
    for (const auto& key : kNamedKeys) {
        if (key.code == keyCode)
            return QString::fromUtf8(key.label);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> ansiKeyCode(QChar character)
{
    for (const auto& key : kAnsiKeys) {
        if (QChar(QLatin1Char(key.character)) == character)
            return key.code;
    }
    return std::nullopt;
}

std::optional<QString> ansiCharacter(std::uint16_t keyCode)
{
    for (const auto& key : kAnsiKeys) {
        if (key.code == keyCode)
            return QString(QLatin1Char(key.character));
    }
    return std::nullopt;
}

std::optional<QString> translate(std::uint16_t keyCode)
{
    if (const auto& translator = installedTranslator())
        return translator(keyCode);
    return ansiCharacter(keyCode);
}

const std::set<std::uint16_t>& bareBindableKeyCodes()
{
    static const std::set<std::uint16_t> codes = [] {
        std::set<std::uint16_t> result;
        for (const auto& key : kNamedKeys) {
            // Only labels of the form F followed by a digit count: "F12" qualifies, while "Fwd
            // Del" fails on its second character.
            if (key.label[0] == 'F' && key.label[1] >= '0' && key.label[1] <= '9')
                result.insert(key.code);
        }
        return result;
    }();
    return codes;
}

QString label(std::uint16_t keyCode)
{
    // Named labels come first; otherwise the layout text is upper-cased. With the ANSI fallback,
    // code 0 shows "A", and a code with neither a name nor a character, such as 10, shows "Key
    // 10".
    if (auto named = namedKeyLabel(keyCode))
        return *named;
    if (auto text = translate(keyCode); text && !text->isEmpty())
        return text->toUpper();
    return QStringLiteral("Key %1").arg(keyCode);
}

std::optional<std::uint16_t> keyCode(const QString& character)
{
    // With the ANSI fallback, "A" lowers to "a", and the reverse map built from translate(0)
    // returns 0. The direct ANSI lookup below runs only when the layout map lacks the text and the
    // input is a single character.
    const QString lowered = character.toLower();
    const auto map = layoutReverseMap();
    if (auto it = map.find(lowered); it != map.end())
        return it->second;
    if (lowered.size() == 1)
        return ansiKeyCode(lowered.at(0));
    return std::nullopt;
}

}  // namespace KeyCodeTable
