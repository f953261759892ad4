import QtQuick
import QtQuick.Layouts

// One option of a row or grid of choices: icon and title, the accent tint
// when selected, the hover fill when pointed at.
Rectangle {
    id: button
    property string icon: ""
    property string title: ""
    property bool selected: false
    property color accentColor: "#007aff"
    property bool stacked: false
    signal picked()

    implicitHeight: content.implicitHeight + 20
    implicitWidth: content.implicitWidth + 16
    radius: 8
    color: selected ? Qt.rgba(accentColor.r, accentColor.g, accentColor.b, 0.15)
                    : hover.hovered ? Colors.hoverFill
                                    : Qt.rgba(Colors.surfaceLight.r, Colors.surfaceLight.g, Colors.surfaceLight.b, 0.5)
    border.width: selected ? 0.5 : 0
    border.color: Qt.rgba(accentColor.r, accentColor.g, accentColor.b, 0.35)
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: button.picked()

    GridLayout {
        id: content
        anchors.centerIn: parent
        flow: button.stacked ? GridLayout.TopToBottom : GridLayout.LeftToRight
        columnSpacing: 6
        rowSpacing: 5
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: button.icon
            size: button.stacked ? 15 : 13
            color: button.selected ? Colors.textPrimary : Colors.textSecondary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: button.title
            font.pixelSize: button.stacked ? 10 : 12
            font.weight: button.stacked ? Font.Normal : Font.Medium
            color: button.selected ? Colors.textPrimary : Colors.textSecondary
        }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: button.picked() }
}
