import QtQuick
import QtQuick.Controls

// A plain button lettered in the theme colour on a faint wash of it, with an
// optional leading symbol: the page's call to try again ("Retry",
// "Analyze").
AbstractButton {
    id: button
    property string symbol: ""
    property real radius: 8
    property real symbolSize: 16  // pixels

    horizontalPadding: 16
    verticalPadding: 8
    spacing: 5
    font.pointSize: 12
    font.weight: Font.Medium
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Row {
        spacing: button.spacing
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol.length > 0
            name: button.symbol
            size: button.symbolSize
            color: Colors.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: Colors.accent
        }
    }
    background: Rectangle {
        radius: button.radius
        color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b,
                       button.down ? 0.24 : button.hovered ? 0.18 : 0.12)
    }
}
