import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "New Transcription": a zone that opens the file chooser, a field for a
// media link, and once the link is resolved its preview card with the choice
// of analysis and the start button. It works on the page's own model.
ScrollView {
    id: wizard
    property QtObject model
    readonly property bool hasLink: model !== null && model.urlInput.replace(/^[ \t]+|[ \t]+$/g, "").length > 0
    readonly property bool hasPreview: model !== null && model.metadata.title !== undefined
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    contentWidth: availableWidth

    // Built once the page's model is there.
    Loader {
        width: wizard.availableWidth
        active: wizard.model !== null
        sourceComponent: wizardContent
    }

    Component {
        id: wizardContent
        Item {
            implicitHeight: column.implicitHeight + 80

            ColumnLayout {
                id: column
                anchors.horizontalCenter: parent.horizontalCenter
                y: 40
                width: Math.min(440, parent.width - 48)
                spacing: 20

                ColumnLayout {
                    spacing: 4
                    Text {
                        text: "New Transcription"
                        font.pixelSize: 18
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        text: "Add audio from a file or URL"
                        font.pixelSize: 13
                        color: Colors.textTertiary
                    }
                }

                // The file zone invites; the whole page takes the drop.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: zone.implicitHeight + 32
                    Accessible.role: Accessible.Button
                    Accessible.name: "Drop files here or click to browse"
                    Accessible.onPressAction: wizard.browse()

                    DashedFrame {
                        anchors.fill: parent
                        radius: 10
                        color: Colors.borderLight
                    }
                    ColumnLayout {
                        id: zone
                        anchors.centerIn: parent
                        spacing: 8
                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "arrow.up.doc"
                            size: 20
                            color: wizard.tint(Colors.accent, 0.4)
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "Drop files here"
                            font.pixelSize: 12
                            color: Colors.textTertiary
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "or click to browse"
                            font.pixelSize: 11
                            color: Colors.textTertiary
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: wizard.browse() }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.border }
                    Text {
                        text: "OR PASTE A LINK"
                        font.pixelSize: 11
                        font.letterSpacing: 0.8
                        color: Colors.textTertiary
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.border }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: linkRow.implicitHeight + 20
                        radius: 8
                        color: Colors.surfaceElevated
                        RowLayout {
                            id: linkRow
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 8
                            SymbolIcon { name: "link"; size: 12; color: Colors.textTertiary }
                            TextField {
                                Layout.fillWidth: true
                                placeholderText: "YouTube, podcast, or any media URL..."
                                text: wizard.model.urlInput
                                font.pixelSize: 13
                                background: null
                                padding: 0
                                onTextEdited: wizard.model.urlInput = text
                                onAccepted: wizard.model.fetchMetadata()
                                Accessible.name: "Media link"
                            }
                        }
                    }
                    AbstractButton {
                        id: fetchButton
                        enabled: wizard.hasLink && !wizard.model.isFetchingMetadata
                        implicitHeight: 38
                        implicitWidth: fetchLabel.implicitWidth + 28
                        Accessible.name: wizard.model.isFetchingMetadata ? "Fetching..." : "Fetch"
                        background: Rectangle {
                            radius: 8
                            color: wizard.model.isFetchingMetadata ? wizard.tint(Colors.accent, 0.1) : Colors.surfaceElevated
                        }
                        contentItem: Item {
                            RowLayout {
                                id: fetchLabel
                                anchors.centerIn: parent
                                spacing: 6
                                BusyIndicator {
                                    visible: wizard.model.isFetchingMetadata
                                    running: visible
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                }
                                Text {
                                    text: wizard.model.isFetchingMetadata ? "Fetching..." : "Fetch"
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: wizard.model.isFetchingMetadata ? Colors.accent
                                         : wizard.hasLink ? Colors.textPrimary : Colors.textTertiary
                                }
                            }
                        }
                        onClicked: wizard.model.fetchMetadata()
                    }
                }

                RowLayout {
                    visible: wizard.model.isFetchingMetadata
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 8
                    BusyIndicator { running: parent.visible; Layout.preferredWidth: 14; Layout.preferredHeight: 14 }
                    Text {
                        text: "Fetching metadata from URL..."
                        font.pixelSize: 12
                        color: Colors.textSecondary
                    }
                }

                Text {
                    Layout.fillWidth: true
                    visible: wizard.model.metadataError.length > 0
                    text: wizard.model.metadataError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Colors.systemRed
                }

                // The preview card, the analysis profiles and the start button.
                ColumnLayout {
                    visible: wizard.hasPreview
                    Layout.fillWidth: true
                    spacing: 16

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: card.implicitHeight + 28
                        radius: 10
                        color: Colors.surfaceElevated
                        RowLayout {
                            id: card
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 12
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 80
                                implicitHeight: 56
                                radius: 8
                                color: Colors.surfaceElevated
                                border.width: 0.5
                                border.color: Colors.border
                                SymbolIcon { anchors.centerIn: parent; name: "play.fill"; size: 18; color: Colors.textTertiary }
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignTop
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    Layout.fillWidth: true
                                    text: wizard.model.metadata.title || ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: Colors.textPrimary
                                }
                                Text {
                                    visible: text.length > 0
                                    text: wizard.model.metadata.duration || ""
                                    font.pixelSize: 12
                                    color: Colors.textTertiary
                                }
                            }
                            RowButton {
                                Layout.alignment: Qt.AlignTop
                                symbol: "xmark"
                                label: "Remove link"
                                onClicked: wizard.model.closePreview()
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Text {
                            text: "Analysis Profile"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Colors.textSecondary
                        }
                        RepeatedRows {
                            Accessible.name: "Analysis"
                            spacing: 10
                            model: [{ key: "none", icon: "doc.text", title: "Transcript Only",
                                      subtitle: "Just the words, no AI analysis" },
                                    { key: "general", icon: "sparkles", title: "General Summary",
                                      subtitle: "Key points, action items, one-liner" },
                                    { key: "podcast", icon: "mic.fill", title: "Podcast Analysis",
                                      subtitle: "Topics, people, books, quotes, resources" }]
                            delegate: ProfileOption {
                                required property var modelData
                                symbol: modelData.icon
                                title: modelData.title
                                subtitle: modelData.subtitle
                                selected: wizard.model.selectedProfile === modelData.key
                                onClicked: wizard.model.selectedProfile = modelData.key
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: wizard.model.llmKeyWarning.length > 0
                        spacing: 6
                        RowLayout {
                            spacing: 6
                            SymbolIcon { name: "exclamationmark.triangle.fill"; size: 11; color: Colors.systemOrange }
                            Text {
                                text: wizard.model.llmKeyWarning
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: Colors.textSecondary
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Transcription will proceed without analysis. Add a key in Settings \u2192 LLM, then use Analyze later."
                            font.pixelSize: 10
                            color: Colors.textTertiary
                        }
                    }

                    Button {
                        Layout.fillWidth: true
                        text: "Start Transcription"
                        highlighted: true
                        onClicked: wizard.model.startUrlTranscription()
                    }
                }
            }
        }
    }

    function browse() {
        FileChooser.openFiles("Choose Audio Files", "", wizard.model.audioNameFilters(), true,
                              files => wizard.model.addFiles(files))
    }
}
