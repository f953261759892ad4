/*
 * Checks that keymapsForText turns a text into keymaps, each with a key sequence, that type the
 * text back. typedBy compiles a keymap's text with libxkbcommon and reads the symbol of each of
 * its keys in a fresh state. Return and Tab become a line feed and a tab, and any other symbol is
 * converted to UTF-8. typedByAll joins the results of every keymap in order, so a text split
 * across several keymaps must still come back whole. The tests cover round trips of mixed scripts
 * and control characters, the CR LF pair, splitting at a per-keymap limit and the empty text.
 */
#include "platform/wayland/KeymapForText.h"

#include <QStringList>

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What a client with this keymap types for each key, read back through
// libxkbcommon as a Wayland client reads the keymap it is sent.
QString typedBy(const wayland::TextKeymap& map)
{
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    const QByteArray text = map.keymap.toUtf8();
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_string(context.get(), text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    // A keymap that fails to compile gives a marker string instead of a null keymap, so the
    // comparison fails and shows it.
    if (!keymap)
        return QStringLiteral("<keymap refused>");
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()), &xkb_state_unref);
    QString typed;
    for (const std::uint32_t key : map.keys) {
        // Keys are evdev codes and XKB keycodes are those plus 8. The state is never updated, so
        // no modifier applies: every key must give its character at the base level.
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state.get(), key + 8);
        if (symbol == XKB_KEY_Return) {
            typed += QLatin1Char('\n');
            continue;
        }
        if (symbol == XKB_KEY_Tab) {
            typed += QLatin1Char('\t');
            continue;
        }
        // Eight bytes hold the longest UTF-8 sequence plus its terminator. The buffer is zeroed,
        // so it is always terminated.
        char utf8[8] = {};
        xkb_keysym_to_utf8(symbol, utf8, sizeof utf8);
        typed += QString::fromUtf8(utf8);
    }
    return typed;
}

QString typedByAll(const std::vector<wayland::TextKeymap>& maps)
{
    QString typed;
    for (const auto& map : maps)
        typed += typedBy(map);
    return typed;
}

TEST(KeymapForText, EveryCharacterComesBackThroughTheKeymap)
{
    const QStringList texts = {
        QStringLiteral("Hello, world."),
        QStringLiteral("Grüße aus Köln — 5 € für «Kaffee»"),
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("two\nlines\tand a tab"),
        QStringLiteral("emoji 🎙 and U+FFFD \uFFFD"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(typedByAll(wayland::keymapsForText(text)), text);
    }
}

TEST(KeymapForText, ACarriageReturnBeforeALineFeedIsOneLineBreak)
{
    EXPECT_EQ(typedByAll(wayland::keymapsForText(QStringLiteral("a\r\nb"))), QStringLiteral("a\nb"));
}

TEST(KeymapForText, ATextWithMoreDifferentCharactersThanAKeymapHoldsIsSplit)
{
    QString text;
    // 450 distinct ideographs from U+4E00 with a limit of 200 give 200 + 200 + 50 characters, so
    // three keymaps.
    for (char32_t c = 0x4E00; c < 0x4E00 + 450; ++c)
        text += QString::fromStdU32String(std::u32string(1, c));
    const auto maps = wayland::keymapsForText(text, 200);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0].keys.size(), 200u);
    EXPECT_EQ(typedByAll(maps), text);
    // Repeats of a character share its key.
    const auto repeated = wayland::keymapsForText(QStringLiteral("aaaa"));
    ASSERT_EQ(repeated.size(), 1u);
    // Four 'a' give four keys that all carry the first key's code.
    EXPECT_EQ(repeated[0].keys, (std::vector<std::uint32_t>(4, repeated[0].keys[0])));
}

TEST(KeymapForText, AnEmptyTextNeedsNoKeymap)
{
    EXPECT_TRUE(wayland::keymapsForText(QString()).empty());
}

}  // namespace
