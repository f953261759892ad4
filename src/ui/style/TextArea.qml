import QtQuick
import QtQuick.Templates as T

// A multi-line entry. Inside a ScrollView it draws no box of its own (the
// view around it does); alone it has the text field's box.
T.TextArea {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 8
    leftPadding: 10
    rightPadding: 10
    color: enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
    selectionColor: WendleTheme.colors.accent
    selectedTextColor: "white"
    placeholderTextColor: WendleTheme.colors.textTertiary
    wrapMode: TextEdit.Wrap

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        wrapMode: Text.Wrap
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 60
        radius: 8
        color: WendleTheme.colors.controlFill
        border.width: control.activeFocus ? 1.5 : 0.5
        border.color: control.activeFocus ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
        opacity: control.enabled ? 1 : 0.6
    }
}
