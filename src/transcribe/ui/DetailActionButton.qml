import QtQuick
import QtQuick.Controls

// A button of the detail page's action row: a symbol and a short text on a
// raised tile with a hairline outline, with its tooltip. `text` is also its
// accessible name; `showsText` false draws the symbol alone.
AbstractButton {
    id: button
    property string symbol: ""
    property real symbolSize: 14  // pixels
    property bool showsText: true
    property string badge: ""
    property string tip: ""
    property color tint: Colors.textTertiary

    horizontalPadding: 10
    verticalPadding: 5
    spacing: 4
    font.pointSize: 12
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Row {
        spacing: button.spacing
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol.length > 0
            name: button.symbol
            size: button.symbolSize
            color: button.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.showsText
            text: button.text
            font: button.font
            color: button.tint
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.badge.length > 0
            implicitWidth: badgeText.implicitWidth + 8
            implicitHeight: badgeText.implicitHeight + 2
            radius: 3
            color: Qt.rgba(Colors.systemBlue.r, Colors.systemBlue.g, Colors.systemBlue.b, 0.7)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: button.badge
                font.pointSize: 9
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }
    background: Rectangle {
        radius: 6
        color: button.down ? Colors.controlPressed : button.hovered ? Colors.controlHover : Colors.surfaceElevated
        border.width: 0.5
        border.color: Colors.borderLight
    }
}
