/*
 * Checks the rendered app and menu-bar icons by sampling pixels at positions given in points. It
 * covers how an icon style picks the dark or light variant, the inset rounded tile and its
 * gradient for each theme and variant, how far the glyph stands out from the tile, and the
 * recording and update badges. Images carry a device pixel ratio, so at() converts points to
 * pixels before reading. near() compares all four channels within a tolerance, because
 * antialiasing and gradients make exact values unreliable.
 */
#include "overlay/AppIconManager.h"
#include "overlay/ThemeColors.h"
#include "overlay/WendleColors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Reads a pixel at a position given in points of an image rendered at `scale`.
QColor at(const QImage& image, qreal x, qreal y)
{
    // The point is scaled and truncated: at scale 4, (2.5, 1.5) reads pixel (10, 6).
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 14)
{
    // Alpha is checked as well, so a transparent pixel does not pass as a colour.
    const bool close = std::abs(actual.red() - expected.red()) <= tolerance &&
                       std::abs(actual.green() - expected.green()) <= tolerance &&
                       std::abs(actual.blue() - expected.blue()) <= tolerance &&
                       std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// The two ends of the dark tile's gradient, which is the same for every theme.
const QColor darkTop = QColor::fromRgbF(0.16f, 0.17f, 0.21f);
const QColor darkBottom = QColor::fromRgbF(0.06f, 0.06f, 0.09f);

// Light is never dark, dark always is, and automatic follows the appearance.
TEST(AppIconManager, StyleResolvesTheVariant)
{
    struct Case {
        AppIconStyle style;
        bool appearanceDark;
        bool expected;
    };
    const Case cases[] = {
        {AppIconStyle::light, true, false},     {AppIconStyle::light, false, false},
        {AppIconStyle::dark, false, true},      {AppIconStyle::dark, true, true},
        {AppIconStyle::automatic, true, true},  {AppIconStyle::automatic, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppIconManager::resolveDark(c.style, c.appearanceDark), c.expected) << rawValue(c.style).toStdString();
}

// At 512 points the tile is inset by 51.2 on every side with corners of radius
// 90.1; its gradient runs from the top-left to the bottom-right corner.
TEST(AppIconManager, AppIconTileFollowsThemeAndVariant)
{
    struct Case {
        ColorTheme theme;
        bool dark;
        QColor topLeft;
        QColor bottomRight;
        QColor glyphCentre;
    };
    const QColor mixOcean = QColor::fromRgbF(0.0f, 0.64f, 0.95f);
    const Case cases[] = {
        {ColorTheme::ocean, false, ThemeColors::primaryColor(ColorTheme::ocean),
         ThemeColors::secondaryColor(ColorTheme::ocean), Qt::white},
        // A white glyph would vanish on the white-to-grey tile.
        {ColorTheme::monochrome, false, Qt::white, QColor::fromRgbF(0.6f, 0.6f, 0.6f), darkBottom},
        {ColorTheme::ocean, true, darkTop, darkBottom, mixOcean},
        {ColorTheme::ember, true, darkTop, darkBottom, QColor::fromRgbF(1.0f, 0.475f, 0.075f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.theme).toStdString() + (c.dark ? " dark" : " light"));
        const QImage icon = AppIconManager::renderIcon(AppIconManager::appIconSize, c.theme, c.dark);
        ASSERT_EQ(icon.size(), QSize(512, 512));
        // The inset is 51.2 points, so (2, 2) and (509, 256) lie outside it. (54, 54) is inside
        // the inset square, but it is about 123.5 points from the corner circle's centre at
        // (141.3, 141.3), which is more than the 90.1 radius.
        EXPECT_EQ(at(icon, 2, 2).alpha(), 0) << "outside the inset";
        EXPECT_EQ(at(icon, 54, 54).alpha(), 0) << "cut off by the rounded corner";
        EXPECT_EQ(at(icon, 509, 256).alpha(), 0) << "outside the inset";
        // (150, 56) lies just inside the top edge near the top-left, and (362, 456) lies near the
        // bottom-right, so each reads close to its end of the gradient.
        EXPECT_TRUE(near(at(icon, 150, 56), c.topLeft, 24));
        EXPECT_TRUE(near(at(icon, 362, 456), c.bottomRight, 24));
        EXPECT_TRUE(near(at(icon, 256, 256), c.glyphCentre, 24));
    }
}

TEST(AppIconManager, TheLightGlyphStandsOutOnEveryThemesTile)
{
    // Rec. 709 weights applied directly to the colour's stored components. The glyph centre must
    // differ from a tile point by more than 0.3.
    const auto luminance = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    for (const ColorTheme theme : allColorThemes) {
        const QImage icon = AppIconManager::renderIcon(AppIconManager::appIconSize, theme, false);
        const double glyph = luminance(at(icon, 256, 256));
        const double tile = luminance(at(icon, 150, 90));
        EXPECT_GT(std::abs(glyph - tile), 0.3) << rawValue(theme).toStdString();
    }
}

TEST(AppIconManager, DarkTileIsTheSameForEveryTheme)
{
    // At 64 pixels, (10, 8) lies on the tile and (32, 32) on the glyph.
    const QImage ocean = AppIconManager::renderIcon(64, ColorTheme::ocean, true);
    const QImage neon = AppIconManager::renderIcon(64, ColorTheme::neon, true);
    EXPECT_EQ(ocean.pixelColor(10, 8), neon.pixelColor(10, 8));
    EXPECT_NE(ocean.pixelColor(32, 32), neon.pixelColor(32, 32)) << "only the glyph changes with the theme";
}

TEST(AppIconManager, MenuBarIconsAndBadges)
{
    // An 18-point icon at scale 4 is 72 pixels wide.
    const qreal scale = 4;
    const ColorTheme theme = ColorTheme::sunset;
    const QImage plain = AppIconManager::renderMenuBarIcon(theme, false, scale);
    const QImage recording = AppIconManager::menuBarIconWithRecordingBadge(theme, false, scale);
    const QImage update = AppIconManager::menuBarIconWithUpdateBadge(theme, false, scale);

    for (const QImage* image : {&plain, &recording, &update}) {
        EXPECT_EQ(image->size(), QSize(72, 72));
        EXPECT_EQ(image->deviceIndependentSize(), QSizeF(18, 18));
        // (0.1, 17.9) reads pixel (0, 71), in the bottom-left rounded corner.
        EXPECT_EQ(at(*image, 0.1, 17.9).alpha(), 0) << "rounded corner";
    }
    EXPECT_TRUE(near(at(plain, 2.5, 1.5), ThemeColors::primaryColor(theme), 30));
    EXPECT_TRUE(near(at(plain, 9, 9), Qt::white));

    // Recording: a red dot 10 points across over the centre, in a white ring.
    const QColor red = WendleColors::systemRed();
    EXPECT_TRUE(near(at(recording, 9, 9), red));
    // The dot has a radius of 5, so 4.5 from the centre is still red, and 5.35 falls in the ring
    // just outside it.
    EXPECT_TRUE(near(at(recording, 9 + 4.5, 9), red));
    EXPECT_TRUE(near(at(recording, 9 + 5.35, 9), Qt::white, 40)) << "the ring";
    // The tile's top-left and the top-right corner where the update badge would sit both match the
    // plain icon.
    EXPECT_TRUE(near(at(recording, 2.5, 1.5), at(plain, 2.5, 1.5), 2)) << "the tile stays";
    EXPECT_TRUE(near(at(recording, 15.5, 2), at(plain, 15.5, 2), 2)) << "no update badge";

    // Update: an 8-point red dot 0.5 in from the top-right corner, white arrow.
    EXPECT_TRUE(near(at(update, 18 - 4.5 + 2.5, 4.5), red));
    // The dot's centre is at x = 18 − 0.5 − 4 = 13.5, where the arrow's shaft is white. The sample
    // 2.5 to the right of it is still inside the 4-point radius, so it reads red.
    EXPECT_TRUE(near(at(update, 18 - 4.5, 4.5), Qt::white, 60)) << "the arrow's shaft";
    EXPECT_TRUE(near(at(update, 9, 9), at(plain, 9, 9), 2)) << "no recording badge";
}

}  // namespace
