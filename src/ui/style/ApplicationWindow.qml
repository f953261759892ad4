import QtQuick
import QtQuick.Templates as T

// The window: the page background, and a palette in the app's colours for
// anything that still reads one.
T.ApplicationWindow {
    readonly property bool wendleStyled: true
    color: WendleTheme.colors.windowBackground
    palette.window: WendleTheme.colors.bg
    palette.windowText: WendleTheme.colors.textPrimary
    palette.base: WendleTheme.colors.controlFill
    palette.text: WendleTheme.colors.textPrimary
    palette.button: WendleTheme.colors.surfaceElevated
    palette.buttonText: WendleTheme.colors.textPrimary
    palette.highlight: WendleTheme.colors.accent
    palette.highlightedText: "white"
    palette.placeholderText: WendleTheme.colors.textTertiary
    palette.mid: WendleTheme.colors.controlBorder
    palette.toolTipBase: WendleTheme.colors.surfaceElevated
    palette.toolTipText: WendleTheme.colors.textPrimary
}
