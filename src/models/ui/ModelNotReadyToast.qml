import QtQuick
import QtQuick.Controls

// Content of the toast that says why dictation cannot start. Sized from its
// text at once (no layout pass), so the window can be fitted before showing.
Item {
    id: toast
    property string message: ""
    property color accentColor: "#007aff"
    readonly property int maximumTextWidth: 400 - 32 - icon.implicitWidth - 10

    implicitWidth: 16 + icon.implicitWidth + 10 + label.width + 16
    implicitHeight: Math.max(icon.implicitHeight, label.height) + 20

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.12, 0.12, 0.14, 0.92)
        border.width: 0.5
        border.color: Qt.rgba(toast.accentColor.r, toast.accentColor.g, toast.accentColor.b, 0.2)
    }
    Label {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "\u2307"
        font.pixelSize: 14
        font.weight: Font.Medium
        color: toast.accentColor
    }
    Label {
        id: label
        x: icon.x + icon.implicitWidth + 10
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, toast.maximumTextWidth)
        text: toast.message
        font.pixelSize: 12
        font.weight: Font.Medium
        color: "#d0d0d8"
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
