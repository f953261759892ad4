/*
 * Gives QML the app's colors for the current theme and for light or dark mode. The two setters
 * store a new value and emit changed only when it differs, so bindings re-read the getters once
 * per real change. Accent colors follow the theme, the named colors follow dark mode, and the
 * system and speaker colors follow neither.
 */
#include "app/shell/views/ThemePalette.h"

#include "overlay/ThemeColors.h"
#include "overlay/WendleColors.h"

using WendleColors::Name;

ThemePalette::ThemePalette(QObject* parent)
    : QObject(parent)
{
}

void ThemePalette::setDark(bool dark)
{
    // Setting the same value again emits nothing, so repeated calls do not make QML re-read every
    // color.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

void ThemePalette::setTheme(ColorTheme theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit changed();
}

// Both accent colors come from the theme alone; dark mode has no part in them.
QColor ThemePalette::accent() const { return ThemeColors::primaryColor(m_theme); }
QColor ThemePalette::accentSecondary() const { return ThemeColors::secondaryColor(m_theme); }
// Each of these looks up one named color in its light or dark form, chosen by m_dark.
QColor ThemePalette::bg() const { return WendleColors::color(Name::bg, m_dark); }
QColor ThemePalette::surface() const { return WendleColors::color(Name::surface, m_dark); }
QColor ThemePalette::surfaceElevated() const { return WendleColors::color(Name::surfaceElevated, m_dark); }
QColor ThemePalette::sidebar() const { return WendleColors::color(Name::sidebar, m_dark); }
QColor ThemePalette::border() const { return WendleColors::color(Name::border, m_dark); }
QColor ThemePalette::borderLight() const { return WendleColors::color(Name::borderLight, m_dark); }
QColor ThemePalette::textPrimary() const { return WendleColors::color(Name::textPrimary, m_dark); }
QColor ThemePalette::textSecondary() const { return WendleColors::color(Name::textSecondary, m_dark); }
QColor ThemePalette::textTertiary() const { return WendleColors::color(Name::textTertiary, m_dark); }
QColor ThemePalette::hoverFill() const { return WendleColors::color(Name::hoverFill, m_dark); }
QColor ThemePalette::surfaceLight() const { return WendleColors::color(Name::surfaceLight, m_dark); }
QColor ThemePalette::cardShadow() const { return WendleColors::color(Name::cardShadow, m_dark); }
QColor ThemePalette::successGreen() const { return WendleColors::color(Name::successGreen, m_dark); }
QColor ThemePalette::windowBackground() const { return WendleColors::color(Name::windowBackground, m_dark); }
// Fixed colors, the same in every theme and mode.
QColor ThemePalette::systemOrange() const { return WendleColors::systemOrange(); }
QColor ThemePalette::systemRed() const { return WendleColors::systemRed(); }
QColor ThemePalette::systemGreen() const { return WendleColors::systemGreen(); }
QColor ThemePalette::systemBlue() const { return WendleColors::systemBlue(); }
// Depends only on the index, not on theme or mode.
QColor ThemePalette::speakerColor(int index) const { return WendleColors::speakerColor(index); }
