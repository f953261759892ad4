/*
 * Turns text into XKB keymaps for a virtual keyboard. keymapsForText maps each character to a
 * keysym and cuts the sequence into chunks of at most maxKeys distinct keysyms. build then gives
 * each distinct keysym its own key code and writes the keymap text along with the key sequence in
 * evdev codes.
 */
#include "platform/wayland/KeymapForText.h"

#include <xkbcommon/xkbcommon.h>

#include <map>

namespace wayland {
namespace {

QString keysymName(xkb_keysym_t keysym)
{
    char name[64];
    // A keysym with no name is written as its hexadecimal value.
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        return QStringLiteral("0x%1").arg(keysym, 0, 16);
    return QString::fromLatin1(name);
}

// XKB key codes start at 8 above the evdev codes; 9 is the first usable one.
constexpr std::uint32_t firstXkbCode = 9;

TextKeymap build(const std::vector<xkb_keysym_t>& symbols)
{
    std::map<xkb_keysym_t, std::uint32_t> codeOf;
    TextKeymap out;
    for (const xkb_keysym_t symbol : symbols) {
        // Codes follow first appearance. For "aba", a gets 9 and b gets 10, and keys becomes 1, 2,
        // 1 after removing the offset of 8.
        auto [it, inserted] = codeOf.emplace(symbol, firstXkbCode + std::uint32_t(codeOf.size()));
        out.keys.push_back(it->second - 8);
    }
    QString codes;
    QString keys;
    for (const auto& [symbol, code] : codeOf) {
        codes += QStringLiteral("<K%1> = %1;\n").arg(code);
        keys += QStringLiteral("key <K%1> {[ %2 ]};\n").arg(code).arg(keysymName(symbol));
    }
    // One past the last used code: for "aba" that is 9 plus 2 distinct symbols, 11.
    const std::uint32_t maximum = firstXkbCode + std::uint32_t(codeOf.size());
    out.keymap = QStringLiteral("xkb_keymap {\n"
                                "xkb_keycodes \"wendle\" { minimum = 8; maximum = %1;\n%2};\n"
                                "xkb_types \"wendle\" { include \"complete\" };\n"
                                "xkb_compatibility \"wendle\" { include \"complete\" };\n"
                                "xkb_symbols \"wendle\" {\n%3};\n"
                                "};\n")
                     .arg(maximum)
                     .arg(codes, keys);
    return out;
}

}  // namespace

std::uint32_t keysymForCharacter(char32_t codePoint)
{
    switch (codePoint) {
    case U'\r':
        return XKB_KEY_NoSymbol;
    case U'\n':
        return XKB_KEY_Return;
    case U'\t':
        return XKB_KEY_Tab;
    default:
        return xkb_utf32_to_keysym(codePoint);
    }
}

std::vector<TextKeymap> keymapsForText(const QString& text, int maxKeys)
{
    std::vector<TextKeymap> chunks;
    std::vector<xkb_keysym_t> symbols;
    std::map<xkb_keysym_t, bool> distinct;
    const auto flush = [&] {
        if (!symbols.empty())
            chunks.push_back(build(symbols));
        symbols.clear();
        distinct.clear();
    };
    for (const char32_t codePoint : text.toStdU32String()) {
        const xkb_keysym_t symbol = keysymForCharacter(codePoint);
        if (symbol == XKB_KEY_NoSymbol)
            continue;
        // Only a keysym new to the chunk can start a new chunk, and only when the chunk already
        // holds maxKeys distinct keysyms. With maxKeys 2, "abca" gives the chunks "ab" and "ca".
        if (!distinct.count(symbol) && int(distinct.size()) == maxKeys)
            flush();
        distinct[symbol] = true;
        symbols.push_back(symbol);
    }
    flush();
    return chunks;
}

}  // namespace wayland
