import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// One segment of a tab bar; the bar draws the chosen segment's raised plate.
T.TabButton {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 5
    horizontalPadding: 12
    spacing: 6
    font.weight: checked ? Font.DemiBold : Font.Medium
    icon.width: 13
    icon.height: 13
    icon.color: contentColor
    readonly property color contentColor: !enabled ? WendleTheme.colors.textTertiary
        : checked ? WendleTheme.colors.textPrimary : hovered ? WendleTheme.colors.textPrimary : WendleTheme.colors.textSecondary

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
        implicitHeight: 26
        radius: 6
        color: !control.checked && control.hovered ? WendleTheme.colors.hoverFill : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: WendleTheme.colors.accent
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
