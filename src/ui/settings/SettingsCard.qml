import QtQuick
import QtQuick.Layouts

// The titled box of one settings group: a small caption with its symbol over
// a raised panel that holds the group's controls, inset 16 on every side.
// A Column, not a layout: a layout nested this deep takes the panel's height
// from the first pass and misses it growing once the rows inside have their
// widths (wrapped texts, rows shown when their data arrives), so the next
// card would be drawn over this one's last rows.
Column {
    id: card
    property string title: ""
    property string icon: ""
    default property alias content: body.data

    spacing: 10

    Row {
        x: 2
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: card.icon
            size: 10
            color: Colors.textTertiary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: card.title
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1
            color: Colors.textTertiary
            Accessible.role: Accessible.Heading
            Accessible.name: card.title
        }
    }

    GlassCard {
        width: card.width
        cornerRadius: 14
        implicitHeight: body.implicitHeight + 32
        Accessible.role: Accessible.Grouping
        Accessible.name: card.title

        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 0
        }
    }
}
