/*
 * Answers every colour the views read from two pieces of state: the dark flag and the colour
 * theme. Accent colours follow the theme; named palette colours and control shades follow the dark
 * flag; system and speaker colours follow neither. Both setters emit the one changed signal only
 * on a real change, and every NOTIFY-changed property is then read again by its bindings.
 * textTintFunction wraps tintedText in a JavaScript closure so a binding depends on that signal.
 */
#include "views/ThemePalette.h"

#include "overlay/ThemeColors.h"
#include "overlay/WendleColors.h"

#include <QJSEngine>

using WendleColors::Name;

ThemePalette::ThemePalette(QObject* parent)
    : QObject(parent)
{
}

// No signal when the value is unchanged, so bindings are not evaluated again for nothing.
void ThemePalette::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

// A theme change also emits changed, so the appearance-only properties are read again too, with
// the same values.
void ThemePalette::setTheme(ColorTheme theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit changed();
}

QColor ThemePalette::accent() const { return ThemeColors::primaryColor(m_theme); }
QColor ThemePalette::accentSecondary() const { return ThemeColors::secondaryColor(m_theme); }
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
QColor ThemePalette::systemOrange() const { return WendleColors::systemOrange(); }
QColor ThemePalette::systemRed() const { return WendleColors::systemRed(); }
QColor ThemePalette::systemGreen() const { return WendleColors::systemGreen(); }
QColor ThemePalette::systemBlue() const { return WendleColors::systemBlue(); }
QColor ThemePalette::systemPurple() const { return WendleColors::systemPurple(); }
QColor ThemePalette::speakerColor(int index) const { return WendleColors::speakerColor(index); }
// Reads m_dark at call time, so the result follows the current appearance.
QColor ThemePalette::tintedText(const QColor& tint) const { return WendleColors::textTint(tint, m_dark); }

// Returns an undefined value when no JavaScript engine is associated with this object. Each read
// evaluates the factory again and returns a new closure bound to this palette; the closure
// forwards to tintedText.
QJSValue ThemePalette::textTintFunction() const
{
    // Read only from the views, through the engine that shows this palette.
    QJSEngine* engine = qjsEngine(this);
    if (!engine)
        return {};
    QJSValue make = engine->evaluate(QStringLiteral(
        "(function (palette) { return function (tint) { return palette.tintedText(tint); }; })"));
    // toScriptValue is given a non-const pointer to wrap. Only the const tintedText is called
    // through it.
    return make.call({engine->toScriptValue(const_cast<ThemePalette*>(this))});
}

namespace {

QColor shade(bool dark, QColor darkValue, QColor lightValue) { return dark ? darkValue : lightValue; }
// fromRgbF takes components from 0 to 1; white and black vary only the alpha.
QColor white(float alpha) { return QColor::fromRgbF(1, 1, 1, alpha); }
QColor black(float alpha) { return QColor::fromRgbF(0, 0, 0, alpha); }
// Takes three separate components, so it also builds slightly blue tints such as (0.10, 0.10,
// 0.14).
QColor grey(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }

}  // namespace

// Dark values are near-black with a blue tint, growing lighter from fill to hover to pressed
// (0.10, 0.13, 0.17 on red). Light values step down from white.
QColor ThemePalette::controlFill() const { return shade(m_dark, grey(0.10f, 0.10f, 0.14f), grey(1, 1, 1)); }
QColor ThemePalette::controlHover() const { return shade(m_dark, grey(0.13f, 0.13f, 0.17f), grey(0.97f, 0.97f, 0.98f)); }
QColor ThemePalette::controlPressed() const { return shade(m_dark, grey(0.17f, 0.17f, 0.22f), grey(0.90f, 0.90f, 0.92f)); }
// These shades are translucent: white over dark surfaces and black over light ones, so they
// lighten or darken whatever lies beneath. For example, the scrim is 55% black in dark and 25% in
// light.
QColor ThemePalette::controlBorder() const { return shade(m_dark, white(0.12f), black(0.14f)); }
QColor ThemePalette::controlTrack() const { return shade(m_dark, white(0.10f), black(0.08f)); }
QColor ThemePalette::hoverFillStrong() const { return shade(m_dark, white(0.08f), black(0.06f)); }
QColor ThemePalette::segmentSelected() const { return shade(m_dark, grey(0.19f, 0.19f, 0.24f), grey(1, 1, 1)); }
QColor ThemePalette::scrim() const { return shade(m_dark, black(0.55f), black(0.25f)); }
