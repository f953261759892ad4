/*
 * Checks x11::KeyboardLayout and the tables between virtual keys and X keycodes against layouts
 * set with setxkbmap. Each KeyboardLayout is built after the layout change, so it reads the layout
 * that is then active.
 */
#include "platform/x11/KeyboardLayout.h"
#include "platform/x11/VirtualKeyCodes.h"

#include "dictation/records/KeyCodeTable.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

void setLayout(const QString& layout)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {layout}), 0);
}

TEST(KeyboardLayoutTest, VirtualKeyTableMatchesTheUsLayoutPositions)
{
    setLayout("us");
    x11::KeyboardLayout layout;
    ASSERT_TRUE(layout.isAvailable());
    int checked = 0;
    // Scans virtual keys 0 to 127 and keeps those with an ANSI character. Under "us", each must
    // map to an X keycode that types that character and maps back to the same virtual key. There
    // are 36 of them.
    for (std::uint16_t code = 0; code < 128; ++code) {
        const auto ansi = KeyCodeTable::ansiCharacter(code);
        if (!ansi)
            continue;
        const auto xKeycode = x11::xKeycodeForVirtualKey(code);
        ASSERT_TRUE(xKeycode) << code;
        EXPECT_EQ(layout.text(*xKeycode), ansi) << code;
        EXPECT_EQ(x11::virtualKeyForXKeycode(*xKeycode), code);
        ++checked;
    }
    EXPECT_EQ(checked, 36);
    // Keys that type nothing printable give nothing.
    EXPECT_EQ(layout.text(*x11::xKeycodeForVirtualKey(122)), std::nullopt);  // F1
    EXPECT_EQ(layout.text(*x11::xKeycodeForVirtualKey(36)), std::nullopt);   // Return
}

TEST(KeyboardLayoutTest, TextFollowsTheActiveLayout)
{
    const struct {
        const char* layout;
        std::uint16_t virtualKey;
        const char* text;
    } cases[] = {
        {"us", 0, "a"}, {"fr", 0, "q"}, {"fr", 12, "a"}, {"de", 16, "z"}, {"de", 6, "y"}, {"us", 16, "y"},
    };
    for (const auto& c : cases) {
        setLayout(c.layout);
        // Virtual key 0 types "a" on us and "q" on fr. On de, keys 16 and 6 give "z" and "y",
        // swapped from us.
        x11::KeyboardLayout layout;
        EXPECT_EQ(layout.text(*x11::xKeycodeForVirtualKey(c.virtualKey)), QString::fromUtf8(c.text))
            << c.layout << " " << c.virtualKey;
    }
}

}  // namespace
