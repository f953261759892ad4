import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// A circular button: the theme colour when highlighted, else a raised surface.
T.RoundButton {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    icon.width: 14
    icon.height: 14
    icon.color: highlighted ? "white" : Colors.textPrimary
    contentItem: IconLabel {
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.highlighted ? "white" : Colors.textPrimary
    }
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: control.radius
        color: control.highlighted ? Qt.darker(Colors.accent, control.down ? 1.25 : 1)
                                   : control.down ? Colors.controlPressed : control.hovered ? Colors.controlHover : Colors.surfaceElevated
        border.width: control.highlighted ? 0 : 0.5
        border.color: Colors.controlBorder
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
