import QtQuick
import QtQuick.Templates as T

// A rounded square box, filled with the theme colour and a tick when checked.
T.CheckBox {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 2
    spacing: 8

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checkState !== Qt.Unchecked ? WendleTheme.colors.accent : WendleTheme.colors.controlFill
        border.width: control.checkState !== Qt.Unchecked ? 0 : 1
        border.color: control.visualFocus ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
        opacity: control.enabled ? 1 : 0.45
        StyleIcon {
            anchors.centerIn: parent
            name: control.checkState === Qt.PartiallyChecked ? "list-remove-symbolic" : "object-select-symbolic"
            size: 12
            color: "white"
            visible: control.checkState !== Qt.Unchecked
        }
    }
    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
