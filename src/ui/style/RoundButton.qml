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
    icon.color: highlighted ? "white" : WendleTheme.colors.textPrimary
    contentItem: IconLabel {
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.highlighted ? "white" : WendleTheme.colors.textPrimary
    }
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: control.radius
        color: control.highlighted ? Qt.darker(WendleTheme.colors.accent, control.down ? 1.25 : 1)
                                   : control.down ? WendleTheme.colors.controlPressed : control.hovered ? WendleTheme.colors.controlHover : WendleTheme.colors.surfaceElevated
        border.width: control.highlighted ? 0 : 0.5
        border.color: WendleTheme.colors.controlBorder
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
