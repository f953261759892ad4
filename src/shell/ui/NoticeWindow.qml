import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A small window with a heading, a message and OK: a notice for desktops
// where no notification service answers.
Window {
    id: notice
    property string heading: ""
    property string message: ""
    title: heading
    flags: Qt.Dialog
    width: 400
    height: content.implicitHeight + 40
    minimumWidth: 300
    color: Colors.windowBackground
    visible: false

    ColumnLayout {
        id: content
        x: 20
        y: 20
        width: notice.width - 40
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: notice.heading
            wrapMode: Text.WordWrap
            font.pointSize: 13
            font.bold: true
            color: Colors.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: notice.message
            wrapMode: Text.WordWrap
            font.pointSize: 11
            color: Colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "OK"
            focus: true
            onClicked: notice.close()
            Keys.onReturnPressed: notice.close()
            Keys.onEscapePressed: notice.close()
        }
    }
}
