import QtQuick
import QtQuick.Layouts

// One row of a settings card: the title with an optional explanation at the
// left, the control at the trailing edge of a column 220 wide.
RowLayout {
    id: row
    property string title: ""
    property string detail: ""
    default property alias control: slot.data

    Layout.fillWidth: true
    Layout.topMargin: 10
    Layout.bottomMargin: 10
    spacing: 12

    // The texts get their width before the row is laid out, so their wrapped
    // height is known and the row grows with it instead of letting the next
    // row draw over them.
    readonly property real textWidth: Math.max(0, width - slot.Layout.preferredWidth - spacing)

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: row.textWidth
            text: row.title
            font.pixelSize: 13
            color: Colors.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: row.textWidth
            visible: row.detail !== ""
            text: row.detail
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        id: slot
        Layout.preferredWidth: 220
        Layout.maximumWidth: 220
        Layout.alignment: Qt.AlignVCenter
        layoutDirection: Qt.RightToLeft
        spacing: 6
    }
}
