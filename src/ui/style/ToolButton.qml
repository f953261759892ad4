import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// A small borderless button, usually a symbol: the hover fill shows it is one.
T.ToolButton {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    horizontalPadding: 6
    spacing: 4
    font.weight: Font.Medium
    icon.width: 14
    icon.height: 14
    icon.color: contentColor
    readonly property color contentColor: !enabled ? WendleTheme.colors.textTertiary
        : checked || highlighted ? WendleTheme.colors.accent : hovered ? WendleTheme.colors.textPrimary : WendleTheme.colors.textSecondary

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.contentColor
    }
    background: Rectangle {
        implicitWidth: 26
        implicitHeight: 26
        radius: 6
        color: control.down ? WendleTheme.colors.controlPressed : control.hovered || control.checked ? WendleTheme.colors.hoverFill : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: WendleTheme.colors.accent
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
