import QtQuick

// One row of the sidebar: symbol and label, tinted when its page is shown.
Item {
    id: row
    property string title: ""
    property string icon: ""
    property bool selected: false
    property bool footer: false
    signal clicked()

    implicitHeight: 36
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.clicked()

    readonly property color iconColor: !selected ? Colors.textTertiary : (footer ? Colors.textSecondary : Colors.accent)

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.selected ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.10)
                            : (hover.hovered ? Colors.hoverFill : "transparent")
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }

    Rectangle {
        visible: row.selected && !row.footer
        width: 3
        height: 16
        radius: 1.5
        anchors.verticalCenter: parent.verticalCenter
        color: Colors.accent
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 12
        spacing: 10
        SymbolIcon {
            width: 20
            name: row.icon
            size: 12
            color: row.iconColor
        }
        Text {
            text: row.title
            font.pixelSize: 13
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            color: !row.selected ? Colors.textTertiary : (row.footer ? Colors.textSecondary : Colors.textPrimary)
        }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: row.clicked() }
}
