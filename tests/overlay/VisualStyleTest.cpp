/*
 * Pins the visual-style records. Each style enum's raw text must round-trip through its parser,
 * and parsing must match exactly. Each colour theme's name and two colours must equal a fixed
 * table. Chosen palette entries must take their expected value in light and dark.
 */
#include "overlay/ThemeColors.h"
#include "overlay/WendleColors.h"
#include "overlay/records/VisualStyle.h"

#include <gtest/gtest.h>

namespace {

TEST(VisualStyle, RawValuesRoundTripAndUnknownTextsGiveNothing)
{
    for (ColorTheme theme : allColorThemes)
        EXPECT_EQ(colorThemeFromRaw(rawValue(theme)), theme);
    for (AppearanceMode mode : allAppearanceModes)
        EXPECT_EQ(appearanceModeFromRaw(rawValue(mode)), mode);
    for (AppIconStyle style : allAppIconStyles)
        EXPECT_EQ(appIconStyleFromRaw(rawValue(style)), style);
    for (WaveformStyle style : allWaveformStyles)
        EXPECT_EQ(waveformStyleFromRaw(rawValue(style)), style);

    // "auto" is the raw text of an icon style, yet it is not a valid appearance mode, so each
    // parser accepts only its own enum's texts.
    EXPECT_EQ(rawValue(AppIconStyle::automatic), "auto");
    EXPECT_EQ(rawValue(WaveformStyle::glowOrb), "glowOrb");
    // The match is exact: labels and near-misses are not values.
    EXPECT_FALSE(colorThemeFromRaw("Ocean"));
    EXPECT_FALSE(appearanceModeFromRaw("auto"));
    EXPECT_FALSE(appIconStyleFromRaw("system"));
    EXPECT_FALSE(waveformStyleFromRaw("glow-orb"));
    EXPECT_FALSE(colorThemeFromRaw(QString()));
}

TEST(VisualStyle, ThemeColoursMatchTheirTable)
{
    struct Case {
        ColorTheme theme;
        QString label;
        QColor primary;
        QColor secondary;
    };
    // QColor equality is exact, so each table entry has to be built from the same float components
    // the code uses.
    const auto c = [](float r, float g, float b) { return QColor::fromRgbF(r, g, b); };
    const Case cases[] = {
        {ColorTheme::ocean, "Ocean", c(0, 0.48f, 1), c(0, 0.8f, 0.9f)},
        {ColorTheme::sunset, "Sunset", c(1, 0.45f, 0.2f), c(1, 0.75f, 0)},
        {ColorTheme::aurora, "Aurora", c(0.2f, 0.9f, 0.5f), c(0.4f, 0.3f, 1)},
        {ColorTheme::lavender, "Lavender", c(0.6f, 0.4f, 0.9f), c(1, 0.5f, 0.7f)},
        {ColorTheme::ember, "Ember", c(1, 0.3f, 0.15f), c(1, 0.65f, 0)},
        {ColorTheme::mint, "Mint", c(0.15f, 0.85f, 0.75f), c(0.3f, 0.55f, 0.95f)},
        {ColorTheme::monochrome, "Mono", c(1, 1, 1), c(0.6f, 0.6f, 0.6f)},
        {ColorTheme::neon, "Neon", c(0, 1, 0.6f), c(0.9f, 0, 1)},
    };
    // The table must have one row per theme, so adding a theme without a row fails here.
    ASSERT_EQ(std::size(cases), allColorThemes.size());
    for (const Case& tc : cases) {
        SCOPED_TRACE(rawValue(tc.theme).toStdString());
        EXPECT_EQ(displayName(tc.theme), tc.label);
        EXPECT_EQ(ThemeColors::primaryColor(tc.theme), tc.primary);
        EXPECT_EQ(ThemeColors::secondaryColor(tc.theme), tc.secondary);
    }
}

TEST(VisualStyle, PaletteAdaptsToAppearanceWhereItShould)
{
    using WendleColors::Name;
    using WendleColors::color;
    for (bool dark : {false, true}) {
        // In both appearances the window background equals bg, and the success green does not
        // change.
        EXPECT_EQ(color(Name::windowBackground, dark), color(Name::bg, dark));
        EXPECT_EQ(color(Name::successGreen, dark), QColor::fromRgbF(0.22f, 0.82f, 0.45f));
    }
    EXPECT_EQ(color(Name::bg, false), QColor::fromRgbF(0.95f, 0.95f, 0.96f));
    EXPECT_EQ(color(Name::bg, true), QColor::fromRgbF(0.035f, 0.035f, 0.055f));
    // The border and the shadow are translucent: black at low alpha on light, and white or a
    // stronger black on dark.
    EXPECT_EQ(color(Name::border, false), QColor::fromRgbF(0, 0, 0, 0.06f));
    EXPECT_EQ(color(Name::border, true), QColor::fromRgbF(1, 1, 1, 0.04f));
    EXPECT_EQ(color(Name::cardShadow, false), QColor::fromRgbF(0, 0, 0, 0.04f));
    EXPECT_EQ(color(Name::cardShadow, true), QColor::fromRgbF(0, 0, 0, 0.25f));
    EXPECT_EQ(color(Name::textPrimary, true), QColor::fromRgbF(1, 1, 1, 0.95f));
    EXPECT_EQ(color(Name::textSecondary, false), QColor::fromRgbF(0.3f, 0.3f, 0.36f));
}

}  // namespace
