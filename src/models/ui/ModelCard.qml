import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One ready model in the picker.
AbstractButton {
    id: control
    property var card: ({})
    readonly property color themeColor: "#007aff"

    enabled: card.enabled === true
    opacity: card.dimmed ? 0.5 : 1.0
    hoverEnabled: true
    ToolTip.visible: hovered && (card.tooltip || "") !== ""
    ToolTip.text: card.tooltip || ""
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 20

    background: Rectangle {
        radius: 8
        color: control.card.active ? Qt.rgba(0, 0.48, 1, 0.08) : palette.alternateBase
        border.width: 0.5
        border.color: control.card.active ? Qt.rgba(0, 0.48, 1, 0.3) : palette.mid
    }

    contentItem: RowLayout {
        id: row
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 5
                Label {
                    text: control.card.name || ""
                    font.pixelSize: 12
                    font.weight: control.card.active ? Font.DemiBold : Font.Normal
                }
                Label { visible: control.card.isCloud === true; text: "\u2601"; font.pixelSize: 10; color: "purple" }
            }
            Label {
                Layout.fillWidth: true
                text: control.card.subtitle || ""
                font.pixelSize: 10
                opacity: 0.5
                elide: Text.ElideRight
            }
        }
        Item {
            implicitWidth: 14
            implicitHeight: 14
            Label { anchors.centerIn: parent; visible: control.card.active === true; text: "\u2714"; color: control.themeColor }
            BusyIndicator { anchors.fill: parent; visible: control.card.loading === true && control.card.active !== true; running: visible }
            Rectangle {
                anchors.fill: parent
                visible: control.card.active !== true && control.card.loading !== true
                radius: 7
                color: "transparent"
                border.width: 1
                border.color: palette.mid
            }
        }
    }
}
