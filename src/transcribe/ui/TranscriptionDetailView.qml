import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One transcription: header with chips and actions, then the screen for its
// status; once completed, the transcript as paragraphs or timed segments
// (both editable) or the analysis summary.
Rectangle {
    id: view
    property QtObject detail: null
    readonly property bool completed: detail !== null && detail.status === "completed"
    color: Colors.bg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: view.detail !== null

        // Header.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: view.detail ? view.detail.title : ""
                textFormat: Text.PlainText
                // Three lines hold a title of a dozen words in the narrow
                // column of a small window.
                maximumLineCount: 3
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pointSize: 17
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                visible: view.detail !== null && view.detail.sourceUrl.length > 0
                Layout.fillWidth: true
                text: view.detail ? view.detail.sourceUrl : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pointSize: 11
                color: Colors.accent
                ToolTip.visible: linkHover.hovered
                ToolTip.text: "Open source URL in browser"
                HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: view.detail.openSource() }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: view.detail ? view.detail.chips : []
                    delegate: Rectangle {
                        required property var modelData
                        implicitWidth: chipContent.implicitWidth + 16
                        implicitHeight: chipContent.implicitHeight + 6
                        radius: 8
                        color: Colors.surfaceElevated
                        Row {
                            id: chipContent
                            anchors.centerIn: parent
                            spacing: 3
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: modelData.icon
                                size: 12
                                color: Colors.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.text
                                textFormat: Text.PlainText
                                font.pointSize: 11
                                color: Colors.textTertiary
                            }
                        }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                visible: view.completed
                spacing: 6
                DetailActionButton {
                    symbol: "waveform"
                    text: "Re-transcribe"
                    tip: "Re-transcribe from audio with current model"
                    onClicked: view.detail.retranscribe()
                }
                DetailActionButton {
                    visible: view.detail !== null && view.detail.showReanalyze
                    symbol: "arrow.trianglehead.2.counterclockwise"
                    text: "Re-analyze"
                    tip: "Re-analyze with current LLM settings"
                    onClicked: view.detail.reanalyze()
                }
                DetailActionButton {
                    visible: view.detail !== null && view.detail.showIdentifySpeakers
                    symbol: "person.2"
                    text: "Identify Speakers"
                    badge: "Beta"
                    horizontalPadding: 12
                    verticalPadding: 6
                    tip: "Identify who said what using on-device speaker detection (Beta)"
                    onClicked: view.detail.identifySpeakers()
                }
                DetailActionButton {
                    id: copyButton
                    property bool copied: false
                    symbol: copied ? "checkmark" : "doc.on.doc"
                    symbolSize: 18
                    spacing: 6
                    horizontalPadding: 12
                    verticalPadding: 6
                    text: copied ? "Copied!" : "Copy"
                    showsText: copied
                    tint: copied ? Qt.rgba(Colors.systemGreen.r, Colors.systemGreen.g, Colors.systemGreen.b, 0.8)
                                 : Colors.textTertiary
                    tip: "Copy transcript"
                    onClicked: {
                        view.detail.copyToClipboard()
                        copied = true
                        copiedTimer.restart()
                    }
                    Timer {
                        id: copiedTimer
                        interval: 1500
                        onTriggered: copyButton.copied = false
                    }
                }
                TTSPlayButton {
                    viewModel: null
                    playing: view.detail !== null && view.detail.isReadingAloud
                    onClicked: view.detail.toggleReadAloud()
                }
                DetailActionButton {
                    symbol: "square.and.arrow.up"
                    symbolSize: 18
                    spacing: 6
                    horizontalPadding: 12
                    verticalPadding: 6
                    text: "Export"
                    tip: "Export transcript"
                    onClicked: exportMenu.popup()
                    Menu {
                        id: exportMenu
                        MenuItem { text: "Export as .txt"; onTriggered: view.exportAs("txt") }
                        MenuItem { text: "Export as .srt"; onTriggered: view.exportAs("srt") }
                        MenuItem {
                            text: "Export as .md"
                            visible: view.detail !== null && view.detail.showExportMarkdown
                            height: visible ? implicitHeight : 0
                            onTriggered: view.exportAs("md")
                        }
                    }
                }
            }
            Row {
                visible: view.completed && view.detail.hasAnalysis
                spacing: 0
                Repeater {
                    model: [{ key: "transcript", label: "Transcript" }, { key: "summary", label: "Summary" }]
                    delegate: TabButton {
                        required property var modelData
                        text: modelData.label
                        checked: view.detail !== null && view.detail.detailTab === modelData.key
                        onClicked: view.detail.detailTab = modelData.key
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: view.completed && view.detail.detailTab === "transcript"
                ComboBox {
                    Layout.preferredWidth: 160
                    model: ["Plain", "Timestamps"]
                    currentIndex: view.detail !== null && view.detail.viewMode === "timestamps" ? 1 : 0
                    onActivated: function (index) { view.detail.viewMode = index === 1 ? "timestamps" : "plain" }
                }
                Item { Layout.fillWidth: true }
                Button {
                    visible: view.detail !== null && !view.detail.isEditingPlain
                    flat: true
                    text: "Edit"
                    onClicked: view.detail.startEdit()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Colors.border
            opacity: 0.5
        }

        // Waiting and failure screens: the status symbol, its title and why.
        ColumnLayout {
            id: statusScreen
            readonly property bool failed: view.detail !== null && view.detail.status === "failed"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.detail !== null && !view.completed && view.detail.status !== "processing"
            spacing: failed ? 12 : 10
            // The spacers also take the pane's width: a layout is no wider
            // than its widest child allows, and the texts and the button
            // allow only their own width, which left the block at the pane's
            // left edge, its reason squeezed onto two lines.
            Item { Layout.fillHeight: true; Layout.fillWidth: true }
            SymbolIcon {
                objectName: "statusSymbol"
                Layout.alignment: Qt.AlignHCenter
                name: view.detail ? view.detail.statusIcon : ""
                size: 40
                color: statusScreen.failed ? Colors.systemRed : Colors.textTertiary
                opacity: statusScreen.failed ? 0.6 : 0.4
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: view.detail ? view.detail.statusTitle : ""
                font.pointSize: 14
                font.weight: statusScreen.failed ? Font.DemiBold : Font.Medium
                color: statusScreen.failed ? Colors.textPrimary : Colors.textSecondary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.detail ? view.detail.statusSubtitle : ""
                textFormat: Text.PlainText
                font.pointSize: 12
                color: Colors.textTertiary
            }
            TintedButton {
                Layout.alignment: Qt.AlignHCenter
                visible: statusScreen.failed
                symbol: "arrow.counterclockwise"
                text: "Retry"
                onClicked: view.detail.retranscribe()
            }
            Item { Layout.fillHeight: true; Layout.fillWidth: true }
        }

        // Progress with the segments so far; before the first one the bar and
        // its label sit in the middle.
        ColumnLayout {
            id: progressScreen
            readonly property bool hasPreview: segmentPreview.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.detail !== null && view.detail.status === "processing"
            spacing: 16
            Item { Layout.fillHeight: true }
            ProgressBar {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 200
                value: view.detail ? view.detail.progress : 0
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: view.detail ? view.detail.statusTitle : ""
                font.pointSize: 13
                font.weight: Font.Medium
                color: Colors.textSecondary
            }
            ListView {
                id: segmentPreview
                visible: progressScreen.hasPreview
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                clip: true
                spacing: 4
                model: view.detail ? view.detail.segments : null
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: Text {
                    width: ListView.view.width
                    text: model.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: 13
                    color: Colors.textPrimary
                    opacity: 0.7
                }
            }
            Item {
                visible: !progressScreen.hasPreview
                Layout.fillHeight: true
            }
        }

        // Completed: banner, then summary, segments or paragraphs.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.completed
            spacing: 0

            UserFacingErrorBanner {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                presenter: view.detail ? view.detail.analysisError : null
            }

            // The analysis was skipped: an orange notice with the way to run it.
            Rectangle {
                Layout.fillWidth: true
                visible: view.detail !== null && view.detail.bannerText.length > 0
                implicitHeight: skippedRow.implicitHeight + 20
                color: Qt.rgba(Colors.systemOrange.r, Colors.systemOrange.g, Colors.systemOrange.b, 0.06)
                RowLayout {
                    id: skippedRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    SymbolIcon {
                        name: "exclamationmark.triangle.fill"
                        size: 14
                        color: Colors.systemOrange
                    }
                    Text {
                        Layout.fillWidth: true
                        text: view.detail ? view.detail.bannerText : ""
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        font.pointSize: 11
                        color: Colors.textSecondary
                    }
                    TintedButton {
                        text: "Analyze"
                        font.pointSize: 11
                        horizontalPadding: 10
                        verticalPadding: 4
                        radius: 6
                        onClicked: view.detail.reanalyze()
                    }
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: view.detail !== null && view.detail.showSummary
                contentWidth: availableWidth
                // A Column, not a layout, around the Repeater (see the
                // transcript's paragraphs below).
                Column {
                    id: cardList
                    width: parent.width
                    spacing: 20
                    Repeater {
                        model: view.detail && view.detail.showSummary ? view.detail.cards : []
                        delegate: Rectangle {
                            id: card
                            required property var modelData
                            x: 24
                            width: cardList.width - 48
                            implicitHeight: cardBody.implicitHeight + 40
                            radius: 12
                            color: Colors.surfaceElevated
                            ColumnLayout {
                                id: cardBody
                                anchors.fill: parent
                                anchors.margins: 20
                                spacing: 12
                                RowLayout {
                                    spacing: 8
                                    SymbolIcon {
                                        name: card.modelData.icon
                                        size: 16
                                        color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.53)
                                    }
                                    Text {
                                        text: card.modelData.title
                                        font.pointSize: 14
                                        font.weight: Font.DemiBold
                                        color: Colors.textPrimary
                                    }
                                }
                                TextEdit {
                                    visible: card.modelData.kind === "text" || card.modelData.kind === "quotes"
                                    Layout.fillWidth: true
                                    // Quotes stand off a bar along their leading edge.
                                    leftPadding: card.modelData.kind === "quotes" ? 14 : 0
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    text: card.modelData.text || ""
                                    font.pointSize: 14
                                    font.italic: card.modelData.kind === "quotes"
                                    color: Colors.textSecondary
                                    Rectangle {
                                        visible: card.modelData.kind === "quotes"
                                        width: 2
                                        height: parent.height
                                        color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.5)
                                    }
                                }
                                Flow {
                                    visible: card.modelData.kind === "pills" || card.modelData.kind === "books"
                                    Layout.fillWidth: true
                                    spacing: card.modelData.kind === "pills" ? 6 : 8
                                    Repeater {
                                        model: card.modelData.kind === "pills" || card.modelData.kind === "books" ? card.modelData.items : []
                                        delegate: Rectangle {
                                            required property var modelData
                                            implicitWidth: tileText.implicitWidth + 20
                                            implicitHeight: tileText.implicitHeight + 10
                                            radius: 6
                                            color: Colors.bg
                                            Text {
                                                id: tileText
                                                anchors.centerIn: parent
                                                textFormat: Text.PlainText
                                                text: typeof modelData === "string" ? modelData
                                                      : modelData.name + (modelData.detail.length > 0 ? "\n" + modelData.detail : "")
                                                font.pointSize: 11
                                                color: Colors.textSecondary
                                            }
                                        }
                                    }
                                }
                                RepeatedRows {
                                    Accessible.name: "Mentions"
                                    spacing: 12
                                    visible: card.modelData.kind === "people" || card.modelData.kind === "links"
                                    model: card.modelData.kind === "people" || card.modelData.kind === "links" ? card.modelData.items : []
                                    delegate: RowLayout {
                                        required property var modelData
                                        spacing: 8
                                        Rectangle {
                                            visible: card.modelData.kind === "people"
                                            implicitWidth: 28
                                            implicitHeight: 28
                                            radius: 14
                                            color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.15)
                                            Text {
                                                anchors.centerIn: parent
                                                text: parent.parent.modelData.initials || ""
                                                font.pointSize: 11
                                                font.weight: Font.DemiBold
                                                color: Colors.accent
                                            }
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 2
                                            Text {
                                                text: parent.parent.modelData.name
                                                textFormat: Text.PlainText
                                                font.pointSize: 13
                                                font.weight: Font.DemiBold
                                                color: Colors.textPrimary
                                            }
                                            Text {
                                                visible: text.length > 0
                                                Layout.fillWidth: true
                                                text: parent.parent.modelData.detail
                                                textFormat: Text.PlainText
                                                wrapMode: card.modelData.kind === "people" ? Text.Wrap : Text.NoWrap
                                                elide: card.modelData.kind === "links" ? Text.ElideMiddle : Text.ElideNone
                                                font.pointSize: 11
                                                color: Colors.textTertiary
                                            }
                                        }
                                        HoverHandler {
                                            enabled: card.modelData.kind === "links"
                                            cursorShape: Qt.PointingHandCursor
                                        }
                                        TapHandler {
                                            enabled: card.modelData.kind === "links"
                                            onTapped: view.detail.openWebLink(parent.modelData.detail)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            ListView {
                id: segmentList
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                visible: view.detail !== null && !view.detail.showSummary && view.detail.viewMode === "timestamps"
                clip: true
                spacing: 2
                model: view.detail ? view.detail.segments : null
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                header: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: speakerLine.text.length > 0 ? speakerLine.implicitHeight + 8 : 0
                    Text {
                        id: speakerLine
                        text: view.detail ? view.detail.speakerSummary : ""
                        font.pointSize: 12
                        font.weight: Font.Medium
                        color: Colors.accent
                    }
                }
                delegate: Rectangle {
                    id: segmentRow
                    required property var model
                    width: ListView.view.width
                    implicitHeight: segmentContent.implicitHeight + 12
                    radius: 8
                    color: model.editing ? Colors.surfaceElevated : "transparent"
                    RowLayout {
                        id: segmentContent
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 10
                        Text {
                            Layout.preferredWidth: 56
                            Layout.alignment: Qt.AlignTop
                            text: segmentRow.model.time
                            font.family: "monospace"
                            font.pointSize: 11
                            color: Colors.textTertiary
                            opacity: 0.5
                        }
                        Rectangle {
                            visible: segmentRow.model.hasSpeaker
                            Layout.alignment: Qt.AlignTop
                            readonly property color tint: Colors.speakerColor(segmentRow.model.speakerColor)
                            implicitWidth: Math.max(28, badgeText.implicitWidth + 8)
                            implicitHeight: badgeText.implicitHeight + 2
                            radius: 3
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: segmentRow.model.speakerLabel
                                font.family: "monospace"
                                font.pointSize: 9
                                font.weight: Font.DemiBold
                                color: parent.tint
                            }
                        }
                        Text {
                            visible: !segmentRow.model.editing
                            Layout.fillWidth: true
                            text: segmentRow.model.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: 14
                            color: Colors.textSecondary
                            TapHandler {
                                onDoubleTapped: view.detail.startSegmentEdit(segmentRow.model.segmentId)
                            }
                        }
                        ColumnLayout {
                            visible: segmentRow.model.editing
                            Layout.fillWidth: true
                            spacing: 6
                            TextArea {
                                Layout.fillWidth: true
                                Layout.maximumHeight: font.pixelSize * 1.4 * 5 + topPadding + bottomPadding
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pointSize: 13
                                text: segmentRow.model.editing ? view.detail.editingSegmentText : ""
                                onTextChanged: if (segmentRow.model.editing) view.detail.editingSegmentText = text
                            }
                            RowLayout {
                                spacing: 8
                                Button {
                                    visible: segmentRow.model.edited
                                    flat: true
                                    text: "Undo"
                                    onClicked: view.detail.undoSegment()
                                }
                                Item { Layout.fillWidth: true }
                                Button { flat: true; text: "Cancel"; onClicked: view.detail.cancelSegment() }
                                Button { flat: true; text: "Save"; onClicked: view.detail.saveSegment() }
                            }
                        }
                    }
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: view.detail !== null && !view.detail.showSummary && view.detail.viewMode === "plain"
                         && !view.detail.isEditingPlain
                contentWidth: availableWidth
                // A Column, not a layout: on Qt 6.4 a layout whose Repeater
                // changes its model while the layout arranges itself reads
                // the freed items and crashes the app.
                Column {
                    id: paragraphList
                    width: parent.width
                    spacing: 16
                    Repeater {
                        model: view.detail ? view.detail.paragraphs : []
                        delegate: TextEdit {
                            required property string modelData
                            x: 24
                            width: paragraphList.width - 48
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: modelData
                            font.pointSize: 14
                            color: Colors.textSecondary
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: view.detail !== null && !view.detail.showSummary && view.detail.viewMode === "plain"
                         && view.detail.isEditingPlain
                spacing: 0
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea {
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pointSize: 14
                        background: null
                        text: view.detail ? view.detail.editedPlainText : ""
                        onTextChanged: if (view.detail && view.detail.isEditingPlain) view.detail.editedPlainText = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    spacing: 10
                    Button { flat: true; text: "Undo All Edits"; onClicked: view.detail.undoAllEdits() }
                    Item { Layout.fillWidth: true }
                    Button { flat: true; text: "Cancel"; onClicked: view.detail.cancelEdit() }
                    Button { text: "Save"; onClicked: view.detail.saveEdit() }
                }
            }
        }
    }

    // The export menu's items: a save dialog for the format, then the write.
    function exportAs(ext) {
        const detail = view.detail
        FileChooser.saveFile("Export Transcript", detail.proposedFileUrl(ext), [detail.nameFilter(ext)],
                             file => detail.saveExport(ext, file))
    }

    Dialog {
        modal: true
        width: 400
        anchors.centerIn: parent
        title: "Export Failed"
        visible: view.detail !== null && view.detail.exportError.length > 0
        standardButtons: Dialog.Ok
        onClosed: view.detail.dismissExportError()
        contentItem: Label { text: view.detail ? view.detail.exportError : ""; wrapMode: Text.Wrap }
    }
    UserFacingAlert {
        presenter: view.detail ? view.detail.errorAlert : null
    }
    Dialog {
        modal: true
        width: 400
        anchors.centerIn: parent
        title: view.detail ? view.detail.alertTitle : ""
        visible: view.detail !== null && view.detail.alertShown
        standardButtons: Dialog.Ok
        onClosed: view.detail.dismissAlert()
        contentItem: Label { text: view.detail ? view.detail.alertMessage : ""; textFormat: Text.PlainText; wrapMode: Text.Wrap }
    }
}
