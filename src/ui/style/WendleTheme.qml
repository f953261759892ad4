pragma Singleton
import QtQuick

// The colours the style draws with: the app's palette ("Colors", kept in step
// with the appearance and the colour theme) wherever the app provides it, and
// the dark appearance's values in an engine that has none, such as a view
// test that brings its own colours.
QtObject {
    readonly property QtObject colors: typeof Colors !== "undefined" ? Colors : darkDefaults

    readonly property QtObject darkDefaults: QtObject {
        readonly property bool dark: true
        readonly property color accent: "#0a84ff"
        readonly property color accentSecondary: "#5e5ce6"
        readonly property color bg: Qt.rgba(0.035, 0.035, 0.055, 1)
        readonly property color windowBackground: Qt.rgba(0.035, 0.035, 0.055, 1)
        readonly property color surfaceElevated: Qt.rgba(0.08, 0.08, 0.11, 1)
        readonly property color surfaceLight: Qt.rgba(0.045, 0.045, 0.07, 1)
        readonly property color border: Qt.rgba(1, 1, 1, 0.04)
        readonly property color textPrimary: Qt.rgba(1, 1, 1, 0.95)
        readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.65)
        readonly property color textTertiary: Qt.rgba(1, 1, 1, 0.48)
        readonly property color hoverFill: Qt.rgba(1, 1, 1, 0.04)
        readonly property color systemRed: "#ff3b30"
        readonly property color systemOrange: "#ff9f0a"
        readonly property color controlFill: Qt.rgba(0.10, 0.10, 0.14, 1)
        readonly property color controlHover: Qt.rgba(0.13, 0.13, 0.17, 1)
        readonly property color controlPressed: Qt.rgba(0.17, 0.17, 0.22, 1)
        readonly property color controlBorder: Qt.rgba(1, 1, 1, 0.12)
        readonly property color controlTrack: Qt.rgba(1, 1, 1, 0.10)
        readonly property color hoverFillStrong: Qt.rgba(1, 1, 1, 0.08)
        readonly property color segmentSelected: Qt.rgba(0.19, 0.19, 0.24, 1)
        readonly property color scrim: Qt.rgba(0, 0, 0, 0.55)
        function textTint(tint) { return tint }
    }
}
