import QtQuick
import QtQuick.Layouts

// One colour theme: its two colours as a gradient disc with the theme's name.
Item {
    id: swatch
    property string title: ""
    property color primary: "#007aff"
    property color secondary: "#5ac8fa"
    property bool selected: false
    signal picked()

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: swatch.picked()

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            gradient: Gradient {
                GradientStop { position: 0; color: swatch.primary }
                GradientStop { position: 1; color: swatch.secondary }
            }
            border.width: swatch.selected ? 2 : 0
            border.color: Colors.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: swatch.title
            font.pixelSize: 10
            color: swatch.selected ? Colors.textPrimary : Colors.textSecondary
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: swatch.picked() }
}
