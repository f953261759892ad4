#pragma once

#include <QColor>
#include <QList>

// The shared neutral palette. Every colour but successGreen has a light and a
// dark value; callers pass the appearance they draw in.
namespace WendleColors {

enum class Name {
    bg,
    surface,
    surfaceLight,
    surfaceElevated,
    sidebar,
    border,
    borderLight,
    textPrimary,
    textSecondary,
    textTertiary,
    hoverFill,
    overlayPanelBackground,
    windowBackground,
    successGreen,
    cardShadow,
};

QColor color(Name name, bool dark);

// The opaque surfaces the views draw text on in the appearance.
QList<QColor> textSurfaces(bool dark);
// The contrast ratio of `text` over the opaque `background` (1 to 21); a
// translucent text is first blended over the background, as it is drawn.
double contrastRatio(const QColor& text, const QColor& background);
// The least contrast a text needs to be read: 4.5 : 1.
inline constexpr double minimumTextContrast = 4.5;
// A tint (a status colour, a tag's hue) as the colour of text: the same hue,
// darker in the light appearance or lighter in the dark one, just as far as
// it takes to meet the least contrast on every text surface of it.
QColor textTint(const QColor& tint, bool dark);

// The system's standard red and orange, used by badges and error views.
QColor systemRed();
QColor systemOrange();
QColor systemGreen();
QColor systemBlue();
QColor systemPurple();
// The eight colours that tell speakers apart: blue, green, orange, purple,
// pink, cyan, yellow, red; any index is taken modulo 8.
QColor speakerColor(int index);

}  // namespace WendleColors
