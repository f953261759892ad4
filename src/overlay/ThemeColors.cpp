/*
 * Maps each ColorTheme to two fixed colors, a primary and a secondary, given as floating-point RGB
 * components. Both functions switch over the same eight themes, so each theme's pair is read case
 * by case across them. Any value outside those cases falls through to a default-constructed
 * QColor, which is invalid.
 */
#include "overlay/ThemeColors.h"

namespace ThemeColors {

// Components are fractions from 0 to 1, each case returning a fully opaque color.
QColor primaryColor(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::ocean: return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    case ColorTheme::sunset: return QColor::fromRgbF(1.0f, 0.45f, 0.2f);
    case ColorTheme::aurora: return QColor::fromRgbF(0.2f, 0.9f, 0.5f);
    case ColorTheme::lavender: return QColor::fromRgbF(0.6f, 0.4f, 0.9f);
    case ColorTheme::ember: return QColor::fromRgbF(1.0f, 0.3f, 0.15f);
    case ColorTheme::mint: return QColor::fromRgbF(0.15f, 0.85f, 0.75f);
    case ColorTheme::monochrome: return QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    case ColorTheme::neon: return QColor::fromRgbF(0.0f, 1.0f, 0.6f);
    }
    // Reached only for a value not among the cases, such as a cast integer.
    return {};
}

// Same themes and the same invalid fallback as primaryColor.
QColor secondaryColor(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::ocean: return QColor::fromRgbF(0.0f, 0.8f, 0.9f);
    case ColorTheme::sunset: return QColor::fromRgbF(1.0f, 0.75f, 0.0f);
    case ColorTheme::aurora: return QColor::fromRgbF(0.4f, 0.3f, 1.0f);
    case ColorTheme::lavender: return QColor::fromRgbF(1.0f, 0.5f, 0.7f);
    case ColorTheme::ember: return QColor::fromRgbF(1.0f, 0.65f, 0.0f);
    case ColorTheme::mint: return QColor::fromRgbF(0.3f, 0.55f, 0.95f);
    case ColorTheme::monochrome: return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
    case ColorTheme::neon: return QColor::fromRgbF(0.9f, 0.0f, 1.0f);
    }
    return {};
}

}  // namespace ThemeColors
