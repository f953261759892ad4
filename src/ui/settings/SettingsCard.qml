import QtQuick
import QtQuick.Layouts

// The titled box of one settings group: a small caption with its symbol over
// a raised panel that holds the group's controls, inset 16 on every side.
ColumnLayout {
    id: card
    property string title: ""
    property string icon: ""
    default property alias content: body.data

    spacing: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    RowLayout {
        Layout.leftMargin: 2
        spacing: 6
        SymbolIcon {
            name: card.icon
            size: 10
            color: Colors.textTertiary
        }
        Text {
            text: card.title
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1
            color: Colors.textTertiary
        }
    }

    GlassCard {
        Layout.fillWidth: true
        cornerRadius: 14
        implicitHeight: body.implicitHeight + 32

        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 0
        }
    }
}
