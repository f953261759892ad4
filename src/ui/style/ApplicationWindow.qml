import QtQuick
import QtQuick.Templates as T

// The window: the page background, and a palette in the app's colours for
// anything that still reads one.
T.ApplicationWindow {
    readonly property bool wendleStyled: true
    color: Colors.windowBackground
    palette.window: Colors.bg
    palette.windowText: Colors.textPrimary
    palette.base: Colors.controlFill
    palette.text: Colors.textPrimary
    palette.button: Colors.surfaceElevated
    palette.buttonText: Colors.textPrimary
    palette.highlight: Colors.accent
    palette.highlightedText: "white"
    palette.placeholderText: Colors.textTertiary
    palette.mid: Colors.controlBorder
    palette.toolTipBase: Colors.surfaceElevated
    palette.toolTipText: Colors.textPrimary
}
