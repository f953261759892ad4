import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// One entry of a menu: label, optional tick and submenu arrow.
T.MenuItem {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: checkable ? 30 : 10
    rightPadding: subMenu ? 28 : 10
    spacing: 8
    icon.width: 14
    icon.height: 14
    icon.color: contentColor
    readonly property color contentColor: !enabled ? WendleTheme.colors.textTertiary : highlighted ? "white" : WendleTheme.colors.textPrimary

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft | Qt.AlignVCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: control.contentColor
    }
    indicator: StyleIcon {
        x: 10
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checked
        name: "object-select-symbolic"
        size: 12
        color: control.contentColor
    }
    arrow: StyleIcon {
        x: control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.subMenu
        name: "pan-end-symbolic"
        size: 12
        color: control.contentColor
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 28
        radius: 6
        color: control.highlighted ? WendleTheme.colors.accent : "transparent"
    }
}
