import QtQuick

// Above every page while something could not be saved (a full disk): what is
// not saved yet and what to do. Takes no space once everything is saved.
Item {
    id: banner
    property string text: ""

    visible: text !== ""
    implicitHeight: visible ? box.implicitHeight + 16 : 0

    Rectangle {
        id: box
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        implicitHeight: message.implicitHeight + 24
        radius: 12
        color: Qt.rgba(Colors.systemRed.r, Colors.systemRed.g, Colors.systemRed.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(Colors.systemRed.r, Colors.systemRed.g, Colors.systemRed.b, 0.3)

        Text {
            id: message
            anchors.fill: parent
            anchors.margins: 12
            text: "\u26A0  " + banner.text
            wrapMode: Text.Wrap
            font.pointSize: 12
            color: Colors.textPrimary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: banner.text
        }
    }
}
