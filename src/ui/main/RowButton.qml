import QtQuick
import QtQuick.Controls

// A small icon button of a list row, 24 points square, with its tooltip as
// its accessible name.
AbstractButton {
    id: button
    property string symbol: ""
    property color tint: Colors.textTertiary
    property string label: ""

    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: 500

    contentItem: SymbolIcon {
        name: button.symbol
        size: 11
        color: button.tint
        opacity: button.enabled ? 0.8 : 0.3
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
