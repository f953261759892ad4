import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import WendleStyle

// The picker's popover: the ready models as cards, then the language. It
// draws nothing behind itself: the popup's raised surface, with its edge and
// shadow, sets it off from the page under it.
Pane {
    id: popover
    property var viewModel: null
    readonly property var cards: viewModel ? viewModel.cards : []
    readonly property var downloads: viewModel ? viewModel.downloads : []
    readonly property var languages: viewModel ? viewModel.languages : []

    implicitWidth: 300
    padding: 16
    background: null

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label { text: "MODEL"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 0.8; color: WendleTheme.colors.textTertiary }

            ColumnLayout {
                visible: popover.cards.length === 0 && popover.downloads.length === 0
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                spacing: 8
                Label { Layout.alignment: Qt.AlignHCenter; text: "No models downloaded"; font.pixelSize: 12; color: WendleTheme.colors.textSecondary }
                Label { Layout.alignment: Qt.AlignHCenter; text: "Download a model in Settings \u2192 Speech"; font.pixelSize: 11; color: WendleTheme.colors.textTertiary }
            }

            ScrollView {
                visible: popover.cards.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(cardColumn.implicitHeight, 320)
                clip: true
                ColumnLayout {
                    id: cardColumn
                    width: popover.availableWidth
                    spacing: 4
                    RepeatedRows {
                        Accessible.name: "Models"
                        spacing: 4
                        model: popover.cards
                        delegate: ModelCard {
                            card: modelData
                            onClicked: popover.viewModel.selectModel(modelData.modelId)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: popover.viewModel !== null && popover.viewModel.keyNotice !== ""
                        text: popover.viewModel ? popover.viewModel.keyNotice : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: WendleTheme.colors.textTint(WendleTheme.colors.systemOrange)
                    }
                    Label {
                        Layout.topMargin: 4
                        text: "More models available in Settings \u2192 Speech"
                        font.pixelSize: 10
                        color: WendleTheme.colors.textTertiary
                    }
                }
            }

            // Models on their way, so a download started elsewhere shows here.
            RepeatedRows {
                Accessible.name: "Downloads"
                spacing: 8
                model: popover.downloads
                delegate: ColumnLayout {
                    id: download
                    required property var modelData
                    spacing: 4
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name + " " + modelData.percent
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: download.modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: WendleTheme.colors.textSecondary
                        }
                        Label {
                            text: download.modelData.percent
                            font.pixelSize: 10
                            color: WendleTheme.colors.textSecondary
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: download.modelData.progress
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label { text: "LANGUAGE"; font.pixelSize: 10; font.bold: true; font.letterSpacing: 0.8; color: WendleTheme.colors.textTertiary }
            ComboBox {
                id: languagePicker
                Layout.fillWidth: true
                model: popover.languages
                textRole: "label"
                valueRole: "code"
                displayText: currentIndex >= 0 ? (popover.languages[currentIndex].needsDownload ? "\u2193 " : "") + currentText : ""
                currentIndex: {
                    const selection = popover.viewModel ? popover.viewModel.pickerSelection : "en"
                    for (let i = 0; i < popover.languages.length; ++i)
                        if (popover.languages[i].code === selection) return i
                    return -1
                }
                delegate: ItemDelegate {
                    id: languageRow
                    required property var modelData
                    width: languagePicker.width
                    text: modelData.label
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon {
                            visible: languageRow.modelData.needsDownload === true
                            name: "arrow.down.circle"
                            size: 12
                            color: WendleTheme.colors.textTertiary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: languageRow.modelData.label
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: WendleTheme.colors.textPrimary
                        }
                    }
                }
                onActivated: index => popover.viewModel.chooseLanguage(popover.languages[index].code)
            }
        }
    }

    Dialog {
        title: popover.viewModel ? popover.viewModel.confirmationTitle : ""
        visible: popover.viewModel ? popover.viewModel.confirmingCloudModel : false
        modal: true
        standardButtons: Dialog.Cancel
        Label { text: popover.viewModel ? popover.viewModel.confirmationMessage : ""; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Use"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: popover.viewModel.confirmCloudModel()
        onRejected: popover.viewModel.cancelCloudModel()
    }
}
