import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The transcriptions page: the job list on the left, the chosen
// transcription, the link wizard or a welcome on the right. Files dropped
// anywhere on the page are transcribed.
Item {
    id: page
    property QtObject model: Transcribe.createPageModel(page)

    Component.onCompleted: model.pageShown()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The job list. In a small window it gives way, down to 220 (its
        // heading and add button), so the detail keeps room for its title.
        Rectangle {
            Layout.preferredWidth: Math.max(220, Math.min(280, page.width - 520))
            Layout.fillHeight: true
            color: Colors.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    Layout.topMargin: 28
                    Layout.bottomMargin: 8
                    Text {
                        text: "Transcriptions"
                        font.pointSize: 14
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    Rectangle {
                        implicitWidth: 26
                        implicitHeight: 26
                        radius: 6
                        color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: "+"
                            font.pointSize: 13
                            font.weight: Font.Medium
                            color: Colors.accent
                        }
                        ToolTip.visible: addHover.hovered
                        ToolTip.text: "Add audio files or URL"
                        Accessible.role: Accessible.Button
                        Accessible.name: "Add audio files or URL"
                        HoverHandler { id: addHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: page.model.openWizard() }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Colors.border
                    opacity: 0.5
                }

                ColumnLayout {
                    visible: page.model.isEmpty
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 8
                    Item { Layout.fillHeight: true }
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "doc.text"
                        size: 28
                        color: Colors.textTertiary
                        opacity: 0.5
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No transcriptions yet"
                        font.pointSize: 12
                        font.weight: Font.Medium
                        color: Colors.textTertiary
                    }
                    Item { Layout.fillHeight: true }
                }

                ListView {
                    id: list
                    visible: !page.model.isEmpty
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 8
                    Layout.topMargin: 6
                    clip: true
                    spacing: 2
                    model: page.model
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: TranscriptionRow {
                        required property var model
                        width: ListView.view.width
                        pageModel: page.model
                        entryId: model.entryId
                        section: model.section
                        opensSection: model.opensSection
                        name: model.name
                        isLink: model.isLink
                        duration: model.duration
                        badgeText: model.badgeText
                        badgeTone: model.badgeTone
                        badgeSpinner: model.badgeSpinner
                        selected: model.selected
                        canReanalyze: model.canReanalyze
                        canRetranscribe: model.canRetranscribe
                    }
                }

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 10
                    text: "Drop files anywhere"
                    font.pointSize: 10
                    color: Colors.textTertiary
                    opacity: 0.7
                }
            }

            Rectangle {
                anchors.right: parent.right
                width: 0.5
                height: parent.height
                color: Colors.border
            }
        }

        // The detail panel.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Colors.bg

            ColumnLayout {
                id: welcome
                anchors.centerIn: parent
                visible: page.model.detailMode === "empty"
                spacing: 16
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "waveform"
                    size: 44
                    color: Colors.textTertiary
                    opacity: 0.3
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Transcribe anything"
                    font.pointSize: 18
                    font.bold: true
                    color: Colors.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: "Drop audio files anywhere on this window,\npaste a YouTube link, or click the button below."
                    lineHeight: 1.2
                    font.pointSize: 13
                    color: Colors.textTertiary
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 10
                    Button {
                        text: "Browse Files"
                        onClicked: FileChooser.openFiles("Choose Audio Files", "", page.model.audioNameFilters(), true,
                                                       files => page.model.addFiles(files))
                    }
                    Button {
                        text: "Paste URL"
                        flat: true
                        onClicked: page.model.pasteUrl()
                    }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Supports MP3, WAV, M4A, YouTube, podcasts, and more"
                    font.pointSize: 11
                    color: Colors.textTertiary
                    opacity: 0.7
                }
            }

            // "New Transcription": a file or a link.
            UrlImportWizard {
                anchors.fill: parent
                visible: page.model.detailMode === "wizard"
                model: page.model

                Shortcut {
                    sequence: "Escape"
                    enabled: page.model.detailMode === "wizard"
                    onActivated: page.model.escapeWizard()
                }
            }

            Loader {
                anchors.fill: parent
                active: page.model.detailMode === "file"
                sourceComponent: TranscriptionDetailView {
                    id: detailView
                    detail: Transcribe.createDetailModel(page.model.selectedId, detailView)
                }
            }
        }
    }

    // Dropped files, anywhere on the page.
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: page.model.isDragOver = true
        onExited: page.model.isDragOver = false
        onDropped: function (drop) {
            page.model.isDragOver = false
            page.model.addFiles(drop.urls)
            drop.accept()
        }
    }

    // Shown during a drag; it has no handlers, so the drop reaches the page.
    Rectangle {
        anchors.fill: parent
        visible: page.model.isDragOver
        color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.08)
        Rectangle {
            anchors.fill: parent
            anchors.margins: 16
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: Colors.accent
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 56
                implicitHeight: 56
                radius: 14
                color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.12)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "arrow.down.circle"
                    size: 28
                    color: Colors.accent
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Drop to transcribe"
                font.pointSize: 16
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Transcription starts immediately"
                font.pointSize: 13
                color: Colors.textTertiary
            }
        }
    }

    UserFacingAlert {
        presenter: page.model.errorAlert
    }

    Dialog {
        modal: true
        width: 420
        anchors.centerIn: parent
        title: page.model.alertTitle
        visible: page.model.alertShown
        standardButtons: Dialog.Ok
        onClosed: page.model.dismissAlert()
        contentItem: Label {
            text: page.model.alertMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
