import QtQuick
import QtQuick.Layouts

// One statistic of the home page: label, value, optional detail, and a faint
// circle of its accent colour in the corner.
Item {
    id: card
    property string label: ""
    property string value: ""
    property string detail: ""
    property color accentColor: Colors.accent

    implicitHeight: column.implicitHeight + 36
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value + (detail.length > 0 ? ", " + detail : "")

    GlassCard {
        anchors.fill: parent
        cornerRadius: 14

        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                width: 60
                height: 60
                radius: 30
                x: parent.width - 48
                y: -12
                color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.06)
            }
        }

        ColumnLayout {
            id: column
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 6
            Text {
                text: card.label.toUpperCase()
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Colors.textTertiary
            }
            Text {
                text: card.value
                font.pixelSize: 34
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                visible: card.detail.length > 0
                text: card.detail
                font.pixelSize: 11
                color: Colors.textTertiary
            }
        }
    }
}
