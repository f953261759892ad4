import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sheet for adding or editing one word with its known misspellings.
Rectangle {
    id: sheetView

    required property var sheet
    required property var colors

    implicitWidth: 400
    implicitHeight: content.implicitHeight + 40
    color: colors.bg

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Label {
            objectName: "sheetTitle"
            Layout.alignment: Qt.AlignHCenter
            text: sheetView.sheet.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: sheetView.colors.textPrimary
        }

        TextField {
            objectName: "wordField"
            Layout.fillWidth: true
            text: sheetView.sheet.word
            placeholderText: "Word (e.g., Wendle, Kubernetes)"
            font.pixelSize: 14
            color: sheetView.colors.textPrimary
            padding: 10
            background: Rectangle {
                radius: 8
                color: sheetView.colors.surfaceElevated
                border.color: sheetView.colors.border
                border.width: 0.5
            }
            onTextEdited: sheetView.sheet.word = text
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            ToolButton {
                objectName: "advancedToggle"
                text: (sheetView.sheet.showAdvanced ? "\u25BE " : "\u25B8 ") + "Advanced"
                font.pixelSize: 11
                palette.buttonText: sheetView.colors.textSecondary
                onClicked: sheetView.sheet.showAdvanced = !sheetView.sheet.showAdvanced
            }

            TextField {
                objectName: "aliasesField"
                visible: sheetView.sheet.showAdvanced
                Layout.fillWidth: true
                text: sheetView.sheet.aliasesText
                placeholderText: "Known misspellings, comma-separated"
                font.pixelSize: 13
                color: sheetView.colors.textPrimary
                padding: 10
                background: Rectangle {
                    radius: 8
                    color: sheetView.colors.surfaceElevated
                    border.color: sheetView.colors.border
                    border.width: 0.5
                }
                onTextEdited: sheetView.sheet.aliasesText = text
            }

            Label {
                visible: sheetView.sheet.showAdvanced
                text: "Usually not needed \u2014 phonetic matching handles most cases automatically."
                font.pixelSize: 10
                color: sheetView.colors.textTertiary
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "cancelButton"
                text: "Cancel"
                flat: true
                font.pixelSize: 13
                palette.buttonText: sheetView.colors.textSecondary
                onClicked: sheetView.sheet.cancel()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "saveButton"
                text: "Save"
                enabled: sheetView.sheet.canSave
                font.pixelSize: 13
                font.weight: Font.DemiBold
                leftPadding: 16
                rightPadding: 16
                topPadding: 7
                bottomPadding: 7
                palette.buttonText: sheetView.colors.textPrimary
                background: Rectangle {
                    radius: 7
                    color: sheetView.colors.surfaceElevated
                    border.color: sheetView.colors.borderLight
                    border.width: 0.5
                }
                onClicked: sheetView.sheet.save()
            }
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: sheetView.sheet.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheetView.sheet.canSave
        onActivated: sheetView.sheet.save()
    }
}
