import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import WendleStyle

// One ready model in the picker.
AbstractButton {
    id: control
    property var card: ({})
    readonly property color themeColor: WendleTheme.colors.accent
    // The chosen cloud model whose key is missing: chosen, yet not usable.
    readonly property bool keyMissing: card.keyMissing === true
    readonly property bool chosen: card.active === true || keyMissing

    enabled: card.enabled === true
    opacity: card.dimmed ? 0.5 : 1.0
    hoverEnabled: true
    ToolTip.visible: hovered && (card.tooltip || "") !== ""
    ToolTip.text: card.tooltip || ""
    padding: 10
    implicitHeight: row.implicitHeight + topPadding + bottomPadding
    implicitWidth: row.implicitWidth + leftPadding + rightPadding

    background: Rectangle {
        radius: 8
        readonly property color tint: control.keyMissing ? WendleTheme.colors.systemOrange : control.themeColor
        color: control.chosen ? Qt.rgba(tint.r, tint.g, tint.b, 0.08) : WendleTheme.colors.surfaceLight
        border.width: control.keyMissing ? 1 : 0.5
        border.color: control.chosen ? Qt.rgba(tint.r, tint.g, tint.b, control.keyMissing ? 0.6 : 0.3)
                                     : WendleTheme.colors.border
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
                    font.weight: control.chosen ? Font.DemiBold : Font.Normal
                    color: control.chosen ? WendleTheme.colors.textPrimary : WendleTheme.colors.textSecondary
                }
                SymbolIcon { visible: control.card.isCloud === true; name: "cloud"; size: 10; color: "#a05ad6" }
            }
            Label {
                Layout.fillWidth: true
                text: control.card.subtitle || ""
                font.pixelSize: 10
                color: WendleTheme.colors.textTertiary
                elide: Text.ElideRight
            }
        }
        Item {
            implicitWidth: 14
            implicitHeight: 14
            SymbolIcon {
                anchors.centerIn: parent
                visible: control.card.active === true
                name: "checkmark.circle.fill"
                size: 14
                color: control.themeColor
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: control.keyMissing && control.card.loading !== true
                name: "warning"
                size: 13
                color: WendleTheme.colors.systemOrange
            }
            BusyIndicator { anchors.fill: parent; visible: control.card.loading === true && control.card.active !== true; running: visible }
            Rectangle {
                anchors.fill: parent
                visible: !control.chosen && control.card.loading !== true
                radius: 7
                color: "transparent"
                border.width: 1
                border.color: WendleTheme.colors.border
            }
        }
    }
}
