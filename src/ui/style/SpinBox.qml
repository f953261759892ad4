import QtQuick
import QtQuick.Templates as T

// A number field with minus and plus on either side.
T.SpinBox {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentItem.implicitWidth + 2 * padding + up.implicitIndicatorWidth + down.implicitIndicatorWidth)
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, implicitBackgroundHeight, up.implicitIndicatorHeight, down.implicitIndicatorHeight)
    leftPadding: padding + (control.mirrored ? (up.indicator ? up.indicator.width : 0) : (down.indicator ? down.indicator.width : 0))
    rightPadding: padding + (control.mirrored ? (down.indicator ? down.indicator.width : 0) : (up.indicator ? up.indicator.width : 0))
    editable: true

    contentItem: TextInput {
        text: control.displayText
        font: control.font
        color: WendleTheme.colors.textPrimary
        selectionColor: WendleTheme.colors.accent
        selectedTextColor: "white"
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
    }
    up.indicator: Item {
        x: control.mirrored ? 0 : control.width - width
        height: control.height
        implicitWidth: 28
        implicitHeight: 28
        StyleIcon { anchors.centerIn: parent; name: "list-add-symbolic"; size: 12; color: control.up.pressed ? WendleTheme.colors.accent : WendleTheme.colors.textSecondary }
    }
    down.indicator: Item {
        x: control.mirrored ? control.width - width : 0
        height: control.height
        implicitWidth: 28
        implicitHeight: 28
        StyleIcon { anchors.centerIn: parent; name: "list-remove-symbolic"; size: 12; color: control.down.pressed ? WendleTheme.colors.accent : WendleTheme.colors.textSecondary }
    }
    background: Rectangle {
        implicitWidth: 110
        implicitHeight: 30
        radius: 8
        color: WendleTheme.colors.controlFill
        border.width: control.activeFocus ? 1.5 : 0.5
        border.color: control.activeFocus ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
    }
}
