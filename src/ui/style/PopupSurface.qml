import QtQuick
import Qt5Compat.GraphicalEffects

// The raised surface under menus, pickers, tooltips and sheets: the elevated
// colour, a hairline border and a soft shadow.
Item {
    id: surface
    property real radius: 10
    property color color: WendleTheme.colors.surfaceElevated
    implicitWidth: 40
    implicitHeight: 30

    RectangularGlow {
        anchors.fill: body
        glowRadius: 8
        spread: 0
        cornerRadius: body.radius + glowRadius
        color: WendleTheme.colors.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.10)
    }
    Rectangle {
        id: body
        anchors.fill: parent
        radius: surface.radius
        color: surface.color
        border.width: 0.5
        border.color: WendleTheme.colors.controlBorder
    }
}
