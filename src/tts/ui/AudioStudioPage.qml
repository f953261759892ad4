import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Audio Studio page: paste, type or drop a text, preview it with the
// chosen voice, and export it to an audio file.
Pane {
    id: page
    property var viewModel: null
    padding: 32

    // The stored voice, speed and format each time the page shows. The model
    // may come with the page or be handed in just after it is made.
    Component.onCompleted: if (viewModel) viewModel.syncFromDefaults()
    onViewModelChanged: if (viewModel) viewModel.syncFromDefaults()

    // The button and Ctrl+Return both come here, so both ask about the cost.
    function startExport() {
        if (!viewModel || !viewModel.canExport)
            return
        if (viewModel.needsCostConfirmation)
            costDialog.open()
        else
            askForFile()
    }

    function askForFile() {
        const model = viewModel
        FileChooser.saveFile("Export Audio", model.proposedFileUrl, [model.formatNameFilter],
                             file => model.exportTo(file))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        ColumnLayout {
            spacing: 6
            Label { text: "Audio Studio"; font.pixelSize: 28; font.bold: true }
            Label {
                text: "Paste, type, or drop a file. Preview the result, then export to disk."
                font.pixelSize: 12
                opacity: 0.7
            }
        }

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            ScrollView {
                Layout.fillWidth: true
                Layout.minimumHeight: 120
                Layout.fillHeight: true
                TextArea {
                    id: editor
                    text: page.viewModel ? page.viewModel.text : ""
                    font.pixelSize: 13
                    padding: 8
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Text to speak"
                    Accessible.name: placeholderText
                    onTextChanged: if (page.viewModel && page.viewModel.text !== text) page.viewModel.text = text
                    DropArea {
                        anchors.fill: parent
                        onDropped: drop => {
                            if (drop.hasUrls && page.viewModel) {
                                page.viewModel.dropFile(drop.urls[0])
                                drop.accept()
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label { text: page.viewModel ? page.viewModel.characterCountText : ""; font.pixelSize: 10; font.family: "monospace" }
                Item { Layout.fillWidth: true }
                Label { text: page.viewModel ? page.viewModel.costEstimate : ""; font.pixelSize: 10; font.family: "monospace" }
            }
        }

        // A long voice name gives way to SPEED and FORMAT: the picker elides
        // it rather than push them out of the window.
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                spacing: 3
                Label { text: "VOICE"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 0.8 }
                TTSVoicePicker {
                    objectName: "voicePicker"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    viewModel: page.viewModel ? page.viewModel.voicePicker : null
                }
            }
            ColumnLayout {
                spacing: 3
                Label { text: "SPEED"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 0.8 }
                ComboBox {
                    implicitWidth: 80
                    Accessible.name: "Speed"
                    Accessible.description: displayText
                    model: page.viewModel ? page.viewModel.speedChoices : []
                    currentIndex: page.viewModel ? page.viewModel.speedIndex : -1
                    onActivated: index => page.viewModel.speedIndex = index
                }
            }
            ColumnLayout {
                spacing: 3
                Label { text: "FORMAT"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 0.8 }
                ComboBox {
                    implicitWidth: 80
                    Accessible.name: "Format"
                    Accessible.description: displayText
                    model: page.viewModel ? page.viewModel.formatChoices : []
                    currentIndex: page.viewModel ? page.viewModel.formatIndex : 0
                    onActivated: index => page.viewModel.formatIndex = index
                }
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            spacing: 12
            Button {
                text: "\u25B6 Preview"
                enabled: page.viewModel && page.viewModel.canPreview
                onClicked: page.viewModel.preview()
            }
            Button {
                text: page.viewModel && page.viewModel.isExporting ? "Exporting…" : "Export Audio…"
                enabled: page.viewModel && page.viewModel.canExport
                onClicked: page.startExport()
                Shortcut {
                    objectName: "exportShortcut"
                    sequence: "Ctrl+Return"
                    enabled: page.viewModel && page.viewModel.canExport
                    onActivated: page.startExport()
                }
            }
            BusyIndicator { running: page.viewModel && page.viewModel.isExporting; visible: running; implicitHeight: 20 }
            Item { Layout.fillWidth: true }
        }
    }

    Dialog {
        id: costDialog
        objectName: "costDialog"
        anchors.centerIn: parent
        modal: true
        title: page.viewModel ? page.viewModel.confirmationTitle : ""
        Label { text: page.viewModel ? page.viewModel.confirmationText : "" }
        footer: DialogButtonBox {
            Button { text: "Export"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: page.askForFile()
    }

    Dialog {
        id: errorDialog
        anchors.centerIn: parent
        modal: true
        visible: page.viewModel ? page.viewModel.errorTitle !== "" : false
        title: page.viewModel ? page.viewModel.errorTitle : ""
        Label { text: page.viewModel ? page.viewModel.errorMessage : ""; wrapMode: Text.Wrap; width: 360 }
        standardButtons: Dialog.Ok
        onClosed: if (page.viewModel) page.viewModel.dismissError()
    }
}
