import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The personal-dictionary editor: the words in stored order, the add and
// edit sheet, deletion, export and import. All behaviour is in viewModel.
ColumnLayout {
    id: root

    required property var viewModel
    // The app's palette, which follows the appearance.
    readonly property var colors: Colors

    spacing: 12

    RowLayout {
        Layout.fillWidth: true

        Label {
            Layout.fillWidth: true
            text: "Words you add here will be recognized more accurately during transcription."
            font.pixelSize: 11
            color: root.colors.textSecondary
            wrapMode: Text.WordWrap
        }

        Button {
            objectName: "addWordButton"
            text: "Add Word"
            flat: true
            font.pixelSize: 12
            font.weight: Font.DemiBold
            leftPadding: 12
            rightPadding: 12
            topPadding: 5
            bottomPadding: 5
            palette.buttonText: root.colors.textPrimary
            background: Rectangle {
                radius: 6
                color: root.colors.surfaceElevated
                border.color: root.colors.borderLight
                border.width: 0.5
            }
            onClicked: root.viewModel.openAddSheet()
        }
    }

    Label {
        objectName: "emptyLabel"
        visible: root.viewModel.count === 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        topPadding: 20
        bottomPadding: 20
        text: "No words added yet."
        color: root.colors.textTertiary
    }

    RepeatedRows {
        objectName: "wordRows"
        Accessible.name: "Words"
        spacing: root.spacing
        model: root.viewModel

        delegate: Rectangle {
            id: rowItem

            required property string entryId
            required property string word
            required property string aliasesLine

            implicitHeight: rowContent.implicitHeight + 16
            radius: 8
            color: root.colors.surfaceElevated
            border.color: root.colors.border
            border.width: 0.5

            RowLayout {
                id: rowContent
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 8
                anchors.bottomMargin: 8

                // Long words and alias lists wrap within the room the
                // buttons leave rather than run past the card's edge: the
                // texts' unwrapped width does not count.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    spacing: 2

                    Label {
                        Layout.fillWidth: true
                        text: rowItem.word
                        wrapMode: Text.Wrap
                        font.weight: Font.Medium
                        color: root.colors.textPrimary
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: rowItem.aliasesLine !== ""
                        text: rowItem.aliasesLine
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: root.colors.textSecondary
                    }
                }

                ToolButton {
                    objectName: "editButton"
                    text: "\u270E"
                    Accessible.name: "Edit"
                    palette.buttonText: root.colors.textSecondary
                    onClicked: root.viewModel.openEditSheet(rowItem.entryId)
                }
                ToolButton {
                    objectName: "deleteButton"
                    Accessible.name: "Delete"
                    opacity: 0.8
                    contentItem: SymbolIcon { name: "trash"; size: 13; color: root.colors.systemRed }
                    onClicked: root.viewModel.removeEntry(rowItem.entryId)
                }
            }
        }
    }

    RowLayout {
        objectName: "footer"
        visible: root.viewModel.count > 0
        Layout.fillWidth: true

        Label {
            objectName: "countLabel"
            text: root.viewModel.footerText
            font.pixelSize: 11
            color: root.colors.textTertiary
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "exportButton"
            text: "Export"
            flat: true
            font.pixelSize: 11
            palette.buttonText: root.colors.textSecondary
            onClicked: FileChooser.saveFile("Export Dictionary", root.viewModel.proposedExportFile, ["JSON files (*.json)"],
                                          file => root.viewModel.exportTo(file))
        }
        Button {
            objectName: "importButton"
            text: "Import"
            flat: true
            font.pixelSize: 11
            palette.buttonText: root.colors.textSecondary
            onClicked: FileChooser.openFiles("Import Dictionary", "", ["JSON files (*.json)"], false,
                                           file => root.viewModel.importFrom(file))
        }
    }

    Popup {
        id: sheetPopup
        objectName: "sheetPopup"
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        visible: root.viewModel.sheet !== null
        onClosed: {
            if (root.viewModel.sheet !== null)
                root.viewModel.sheet.cancel()
        }

        contentItem: Loader {
            active: root.viewModel.sheet !== null
            sourceComponent: DictionaryEntrySheet {
                sheet: root.viewModel.sheet
                colors: root.colors
            }
        }
    }

    Dialog {
        objectName: "alertDialog"
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        modal: true
        title: root.viewModel.alertTitle
        visible: root.viewModel.alertVisible
        standardButtons: Dialog.Ok
        onClosed: root.viewModel.dismissAlert()

        Label {
            text: root.viewModel.alertMessage
            wrapMode: Text.WordWrap
        }
    }
}
