// Text can be read on every surface the views draw it on, in both
// appearances: the palette's text colours, and the status colours and tag
// hues once made into text colours.
#include "overlay/WendleColors.h"

#include <gtest/gtest.h>

namespace {

using WendleColors::Name;

struct Appearance {
    const char* name;
    bool dark;
};
constexpr Appearance kAppearances[] = {{"dark", true}, {"light", false}};

std::string text(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

TEST(TextContrast, ThePalettesTextColoursMeetTheLeastContrastOnEverySurface)
{
    for (const Appearance& appearance : kAppearances) {
        for (const Name token : {Name::textPrimary, Name::textSecondary, Name::textTertiary}) {
            const QColor ink = WendleColors::color(token, appearance.dark);
            for (const QColor& surface : WendleColors::textSurfaces(appearance.dark)) {
                EXPECT_GE(WendleColors::contrastRatio(ink, surface), WendleColors::minimumTextContrast)
                    << appearance.name << ": text " << int(token) << " " << text(ink) << " on " << text(surface);
            }
        }
    }
}

// The tints the views draw text in: the system colours, the green of "Ready",
// "Done" and "Active", the sidebar's status colours and the cloud tag's
// purple; then every hue, so a tint added later is covered too.
TEST(TextContrast, EveryTintMadeIntoTextMeetsTheLeastContrastAndKeepsItsHue)
{
    QList<QColor> tints{WendleColors::systemGreen(),
                        WendleColors::systemOrange(),
                        WendleColors::systemRed(),
                        WendleColors::systemBlue(),
                        WendleColors::systemPurple(),
                        WendleColors::color(Name::successGreen, true),
                        QColor::fromRgbF(0.2f, 0.85f, 0.4f),
                        QColor::fromRgbF(1.0f, 0.62f, 0.04f),
                        QColor::fromRgbF(1.0f, 0.3f, 0.3f),
                        QColor::fromRgbF(1.0f, 0.7f, 0.2f)};
    for (int hue = 0; hue < 360; hue += 15)
        tints << QColor::fromHsl(hue, 255, 128);
    for (const Appearance& appearance : kAppearances) {
        for (const QColor& tint : tints) {
            const QColor ink = WendleColors::textTint(tint, appearance.dark);
            for (const QColor& surface : WendleColors::textSurfaces(appearance.dark)) {
                EXPECT_GE(WendleColors::contrastRatio(ink, surface), WendleColors::minimumTextContrast)
                    << appearance.name << ": " << text(tint) << " as text " << text(ink) << " on " << text(surface);
            }
            EXPECT_NEAR(ink.hslHueF(), tint.hslHueF(), 0.02) << appearance.name << ": " << text(tint) << " became "
                                                             << text(ink);
        }
    }
}

// The measure itself, on pairs whose ratio is known: black on white is the
// most there is, a colour on itself the least, and a translucent text counts
// as drawn, blended over the surface.
TEST(TextContrast, TheRatioIsTheOneTextIsReadBy)
{
    EXPECT_NEAR(WendleColors::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(WendleColors::contrastRatio(QColor(119, 119, 119), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(WendleColors::contrastRatio(Qt::red, Qt::red), 1.0, 0.001);
    EXPECT_NEAR(WendleColors::contrastRatio(QColor(0, 0, 0, 0), Qt::white), 1.0, 0.001);
}

}  // namespace
