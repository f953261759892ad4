import QtQuick
import QtQuick.Layouts

// The titled box of one settings group: a small caption with its symbol over
// a raised panel that holds the group's controls, inset 16 on every side.
// A Column, not a layout: a layout nested this deep takes the panel's height
// from the first pass and misses it growing once the rows inside have their
// widths (wrapped texts, rows shown when their data arrives), so the next
// card would be drawn over this one's last rows.
// The panel holds its content in a Column too, each item as wide as the
// panel: a card's own layout nested in another layout is not laid out again
// when a line inside it appears or grows after the first pass (Qt 6.4), so the
// line would be drawn over the row above it and the card would not grow.
// Laid out on its own, the card's layout follows every such change. A card's
// own margins therefore live inside it, not in Layout attached properties.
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

        Column {
            id: body
            x: 16
            y: 16
            width: parent.width - 32
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => body.width)
            }
        }
    }
}
