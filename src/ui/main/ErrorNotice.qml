import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The latest failure, said whole: it ends with what to do about it. Takes no
// room while there is none; the close forgets it.
Rectangle {
    id: notice
    property string text: ""
    signal dismissed()

    visible: text !== ""
    implicitHeight: visible ? row.implicitHeight + 24 : 0
    radius: 10
    color: Qt.rgba(Colors.systemRed.r, Colors.systemRed.g, Colors.systemRed.b, 0.1)
    border.width: 0.5
    border.color: Qt.rgba(Colors.systemRed.r, Colors.systemRed.g, Colors.systemRed.b, 0.3)
    Accessible.role: Accessible.Grouping
    Accessible.name: text

    RowLayout {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: "warning"
            size: 12
            color: Colors.systemRed
        }
        Text {
            Layout.fillWidth: true
            text: notice.text
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Colors.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Button {
            Layout.alignment: Qt.AlignTop
            flat: true
            text: "\u2715"
            Accessible.name: "Dismiss"
            onClicked: notice.dismissed()
        }
    }
}
