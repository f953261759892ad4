#pragma once

#include <QColor>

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

// The system's standard red and orange, used by badges and error views.
QColor systemRed();
QColor systemOrange();
QColor systemGreen();
QColor systemBlue();
// The eight colours that tell speakers apart: blue, green, orange, purple,
// pink, cyan, yellow, red; any index is taken modulo 8.
QColor speakerColor(int index);

}  // namespace WendleColors
