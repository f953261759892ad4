import QtQuick

// A job's state as a tinted capsule.
Rectangle {
    id: badge
    property string text: ""
    property string tone: "secondary"

    readonly property color tint: {
        switch (tone) {
        case "blue": return "#0a84ff"
        case "green": return "#30d158"
        case "red": return Colors.systemRed
        case "orange": return Colors.systemOrange
        default: return Colors.textSecondary
        }
    }

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        font.pointSize: 9
        font.weight: Font.Medium
        color: badge.tint
    }
}
