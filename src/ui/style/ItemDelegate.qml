import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// One row of a list or picker: the hover fill, a tick when it is the chosen one.
T.ItemDelegate {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: 10
    spacing: 8
    icon.width: 14
    icon.height: 14
    icon.color: WendleTheme.colors.textSecondary

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft | Qt.AlignVCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
    }
    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 28
        radius: 6
        color: control.down ? WendleTheme.colors.controlPressed
             : control.highlighted || control.hovered || control.visualFocus ? WendleTheme.colors.hoverFillStrong
             : control.checked ? WendleTheme.colors.hoverFill : "transparent"
    }
}
