import QtQuick
import WendleStyle

// A read-only key cap showing a shortcut, in the look of the recorder's key
// cap at rest.
Item {
    id: badge
    property string keys: ""

    implicitWidth: Math.max(130, text.implicitWidth + 20)
    implicitHeight: text.implicitHeight + 10
    // A plain Text is not in the accessibility tree: the cap says its keys.
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.keys

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: WendleTheme.colors.controlFill
        border.width: 0.5
        border.color: WendleTheme.colors.controlBorder
    }

    Text {
        id: text
        anchors.centerIn: parent
        text: badge.keys
        font.pixelSize: 11
        font.weight: Font.Medium
        font.family: "monospace"
        color: WendleTheme.colors.textSecondary
    }
}
