import QtQuick
import QtQuick.Layouts

// The sidebar's "Search" pill: a second way to open the command palette.
Rectangle {
    id: pill
    signal activated()

    implicitWidth: 180
    implicitHeight: row.implicitHeight + 10
    radius: 7
    color: hover.hovered ? Colors.hoverFill : Colors.surfaceElevated
    border.color: Colors.border
    border.width: 0.5
    Accessible.role: Accessible.Button
    Accessible.name: "Search"
    Accessible.description: "Open the command palette — keyboard shortcut Ctrl+K"
    Accessible.onPressAction: pill.activated()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        spacing: 6
        SymbolIcon {
            name: "magnifyingglass"
            size: 11
            color: Colors.textTertiary
        }
        Text {
            text: "Search"
            font.pixelSize: 12
            color: Colors.textTertiary
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        Rectangle {
            implicitWidth: cap.implicitWidth + 8
            implicitHeight: cap.implicitHeight + 2
            radius: 4
            color: Colors.surface
            border.color: Colors.border
            border.width: 0.5
            Text {
                id: cap
                anchors.centerIn: parent
                text: "Ctrl K"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Colors.textSecondary
            }
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: pill.activated() }
}
