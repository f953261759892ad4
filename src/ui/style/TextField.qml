import QtQuick
import QtQuick.Templates as T

// A one-line entry on the control fill, the theme colour around it while typing.
T.TextField {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 10
    rightPadding: 10
    color: enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
    selectionColor: WendleTheme.colors.accent
    selectedTextColor: "white"
    placeholderTextColor: WendleTheme.colors.textTertiary
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 30
        radius: 8
        color: WendleTheme.colors.controlFill
        border.width: control.activeFocus ? 1.5 : 0.5
        border.color: control.activeFocus ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
        opacity: control.enabled ? 1 : 0.6
    }
}
