import QtQuick
import WendleStyle
import QtQuick.Controls
import QtQuick.Layouts

// A key cap that records a shortcut; the view model does the capturing.
ColumnLayout {
    id: field
    property QtObject viewModel: null
    readonly property bool capturing: viewModel ? viewModel.capturing : false

    spacing: 4

    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 6

        Item {
            id: keyCap
            implicitWidth: Math.max(130, capText.implicitWidth + 20)
            implicitHeight: capText.implicitHeight + 10
            focus: field.capturing
            activeFocusOnTab: false
            Accessible.role: Accessible.Button
            Accessible.name: capText.text
            Accessible.onPressAction: if (field.viewModel) field.viewModel.toggleCapture()

            Keys.onPressed: (event) => {
                event.accepted = field.viewModel
                        ? field.viewModel.keyPressed(event.key, event.modifiers, event.nativeScanCode)
                        : false
            }
            Keys.onReleased: (event) => {
                event.accepted = field.viewModel ? field.viewModel.keyReleased(event.key, event.modifiers) : false
            }

            Rectangle {
                anchors.fill: parent
                radius: 7
                color: field.capturing ? WendleTheme.colors.controlHover : WendleTheme.colors.controlFill
                border.width: field.capturing ? 1 : 0.5
                border.color: field.capturing ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
            }

            Text {
                id: capText
                anchors.centerIn: parent
                text: field.viewModel ? field.viewModel.keyCapText : ""
                font.pixelSize: 11
                font.weight: Font.Medium
                font.family: "monospace"
                color: field.capturing ? WendleTheme.colors.textPrimary : WendleTheme.colors.textSecondary
            }

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (!field.viewModel)
                        return
                    field.viewModel.toggleCapture()
                    if (field.viewModel.capturing)
                        keyCap.forceActiveFocus()
                }
            }
        }

        ToolButton {
            text: "\u2715"
            font.pixelSize: 13
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Clear")
            onClicked: if (field.viewModel) field.viewModel.clear()
        }
    }

    Text {
        visible: field.viewModel ? field.viewModel.captureError.length > 0 : false
        text: field.viewModel ? field.viewModel.captureError : ""
        color: "red"
        font.pixelSize: 10
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        Layout.alignment: Qt.AlignRight
        Layout.maximumWidth: 240
    }

    Component.onDestruction: if (viewModel) viewModel.cancelCapture()
}
