/*
 * Builds a QPalette for widgets from the theme palette. Translucent theme colours are flattened
 * with over onto the colour they sit on, so each role gets an opaque colour. The result reflects
 * the palette's state at the time of the call only.
 */
#include "views/WidgetPalette.h"

#include "views/ThemePalette.h"

namespace {

// The theme's text and line colours are translucent over the window; widgets
// draw them more predictably opaque.
QColor over(const QColor& top, const QColor& below)
{
    // Blends each channel by the top colour's alpha and ignores the lower colour's alpha; the
    // result is opaque. For example, white at alpha 0.5 over black gives grey 0.5.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

}  // namespace

QPalette widgetPalette(const ThemePalette& theme)
{
    const QColor window = theme.surface();
    // Field backgrounds use the control fill in dark appearance and the elevated surface in light.
    const QColor base = theme.dark() ? theme.controlFill() : theme.surfaceElevated();
    const QColor button = over(theme.controlPressed(), window);
    const QColor text = over(theme.textPrimary(), base);
    const QColor dimmed = over(theme.textTertiary(), base);

    // Button and window colours first: Qt derives the bevel shades from them.
    QPalette palette(button, window);
    palette.setColor(QPalette::WindowText, over(theme.textPrimary(), window));
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, over(theme.hoverFill(), base));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, over(theme.textPrimary(), button));
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::ToolTipBase, theme.surfaceElevated());
    palette.setColor(QPalette::ToolTipText, over(theme.textPrimary(), theme.surfaceElevated()));
    palette.setColor(QPalette::Highlight, theme.accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, theme.accent());
    palette.setColor(QPalette::BrightText, theme.systemRed());
    // Disabled window, field and button text all take the tertiary text colour flattened over the
    // field colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    // A disabled selection uses the tertiary text colour over the window instead of the accent.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, over(theme.textTertiary(), window));
    return palette;
}
