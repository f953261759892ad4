import QtQuick
import QtQuick.Controls

// A borderless copy button: puts `value` on the clipboard as plain text.
ToolButton {
    id: button
    property string value
    property QtObject model

    flat: true
    implicitWidth: 26
    implicitHeight: 26
    contentItem: SymbolIcon {
        name: "copy"
        size: 13
        color: Colors.textSecondary
    }
    ToolTip.visible: hovered
    ToolTip.text: "Copy"
    Accessible.name: "Copy"
    onClicked: if (button.model) button.model.copy(button.value)
}
