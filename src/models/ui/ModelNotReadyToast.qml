import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Content of the toast that says why dictation cannot start.
Item {
    id: toast
    property string message: ""
    property color accentColor: "#007aff"

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.12, 0.12, 0.14, 0.92)
        border.width: 0.5
        border.color: Qt.rgba(toast.accentColor.r, toast.accentColor.g, toast.accentColor.b, 0.2)
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, 400 - 32)
        spacing: 10
        Label {
            text: "\u2307"
            font.pixelSize: 14
            font.weight: Font.Medium
            color: toast.accentColor
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 400 - 32 - 24
            text: toast.message
            font.pixelSize: 12
            font.weight: Font.Medium
            color: "#d0d0d8"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
