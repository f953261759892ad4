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
                Layout.fillWidth: true
                text: card.label.toUpperCase()
                elide: Text.ElideRight
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Colors.textTertiary
            }
            // A narrow window shrinks a long figure rather than cut it.
            Text {
                Layout.fillWidth: true
                text: card.value
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                font.pixelSize: 34
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                visible: card.detail.length > 0
                text: card.detail
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Colors.textTertiary
            }
        }
    }
}
