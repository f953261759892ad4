import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One analysis profile of the link wizard: icon tile, title and subtitle,
// and a radio mark; the chosen one is tinted.
AbstractButton {
    id: option
    property string symbol: ""
    property string title: ""
    property string subtitle: ""
    property bool selected: false
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 24
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: 10
        color: option.selected ? option.tint(Colors.accent, 0.06) : "transparent"
        border.width: 0.5
        border.color: option.selected ? option.tint(Colors.accent, 0.3) : Colors.border
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 12
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 8
                color: option.selected ? option.tint(Colors.accent, 0.08) : Colors.surfaceElevated
                SymbolIcon {
                    anchors.centerIn: parent
                    name: option.symbol
                    size: 16
                    color: option.selected ? Colors.accent : Colors.textTertiary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    text: option.title
                    font.pixelSize: 13
                    font.weight: option.selected ? Font.DemiBold : Font.Medium
                    color: option.selected ? Colors.textPrimary : Colors.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: option.subtitle
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Colors.textTertiary
                }
            }
            Rectangle {
                implicitWidth: 18
                implicitHeight: 18
                radius: 9
                color: "transparent"
                border.width: 1.5
                border.color: option.selected ? Colors.accent : Colors.border
                Rectangle {
                    anchors.centerIn: parent
                    visible: option.selected
                    width: 10
                    height: 10
                    radius: 5
                    color: Colors.accent
                }
            }
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
