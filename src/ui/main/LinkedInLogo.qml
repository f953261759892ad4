import QtQuick

// The LinkedIn tile: its own blue and white letters whatever the theme.
Rectangle {
    property real size: 14
    width: size
    height: size
    radius: 2.5
    color: Qt.rgba(10 / 255, 0.4, 194 / 255, 1)
    Text {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -0.5
        text: "in"
        font.pixelSize: 9
        font.weight: Font.Black
        color: "white"
    }
}
