import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The selected meeting: its recording, processing, completed or failed view,
// chosen by the detail view model from the record.
Item {
    id: view
    property QtObject detail: null
    property QtObject pageModel: null

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }
    readonly property string kind: detail ? detail.viewKind : ""
    readonly property color purple: "#AF52DE"

    // An editable title: a double click opens the field, Return saves, Escape closes.
    component EditableTitle: Item {
        id: titleItem
        property real fontSize: 18
        implicitWidth: Math.max(titleText.implicitWidth, 120)
        implicitHeight: titleText.implicitHeight + 4
        readonly property bool editing: view.pageModel !== null && view.detail !== null
                                        && view.pageModel.renamingMeetingId === view.detail.meetingId
        Text {
            id: titleText
            visible: !titleItem.editing
            text: view.detail ? view.detail.title : ""
            font.pointSize: titleItem.fontSize
            font.weight: Font.DemiBold
            color: Colors.textPrimary
            elide: Text.ElideRight
            width: titleItem.width
            MouseArea {
                anchors.fill: parent
                onDoubleClicked: view.pageModel.beginRename(view.detail.meetingId)
            }
        }
        TextField {
            visible: titleItem.editing
            width: titleItem.width
            placeholderText: "Meeting name"
            font.pointSize: titleItem.fontSize
            font.weight: Font.DemiBold
            background: null
            text: view.pageModel ? view.pageModel.renamingText : ""
            onTextEdited: view.pageModel.renamingText = text
            onAccepted: view.pageModel.commitRename()
            Keys.onEscapePressed: view.pageModel.cancelRename()
        }
    }

    component ActionButton: Rectangle {
        id: action
        property string label: ""
        property string hint: ""
        signal pressed()
        implicitWidth: actionLabel.implicitWidth + 20
        implicitHeight: actionLabel.implicitHeight + 10
        radius: 6
        color: Colors.surfaceElevated
        border.width: 0.5
        border.color: Colors.border
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: action.pressed()
        ToolTip.visible: hover.hovered && hint !== ""
        ToolTip.text: hint
        Text {
            id: actionLabel
            anchors.centerIn: parent
            text: action.label
            font.pointSize: 12
            color: Colors.textTertiary
        }
        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: action.pressed() }
    }

    // ---- recording
    ColumnLayout {
        visible: view.kind === "recording"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 80
            height: 80
            radius: 40
            color: view.tint(Colors.systemRed, 0.15)
            Rectangle {
                anchors.centerIn: parent
                width: 20
                height: 20
                radius: 10
                color: Colors.systemRed
                SequentialAnimation on opacity {
                    running: view.kind === "recording"
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.4; duration: 800; easing.type: Easing.InOutQuad }
                    NumberAnimation { to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
                }
            }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Recording in progress..."
            font.pointSize: 18
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: view.detail ? view.detail.elapsedText : ""
            font.pointSize: 32
            font.weight: Font.Light
            color: Colors.textSecondary
        }
        EditableTitle {
            Layout.alignment: Qt.AlignHCenter
            fontSize: 13
        }
        Rectangle {
            visible: view.detail !== null && view.detail.showSilenceWarning
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 400
            Layout.fillWidth: true
            implicitHeight: silenceText.implicitHeight + 24
            radius: 8
            color: view.tint(Colors.systemOrange, 0.1)
            border.width: 0.5
            border.color: view.tint(Colors.systemOrange, 0.3)
            Text {
                id: silenceText
                anchors.fill: parent
                anchors.margins: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pointSize: 12
                color: Colors.systemOrange
                text: "\u26A0  No audio detected. The app you're recording may not be captured by system audio. Try playing audio through your computer's speakers."
            }
        }
    }

    // ---- processing
    ColumnLayout {
        visible: view.kind === "processing"
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: view.kind === "processing"
        }
        EditableTitle {
            Layout.alignment: Qt.AlignHCenter
            fontSize: 16
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: view.detail ? view.detail.processingLine : ""
            font.pointSize: 14
            color: Colors.textSecondary
        }
        ProgressBar {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
            from: 0
            to: 1
            value: view.detail ? view.detail.progress : 0
            indeterminate: view.detail !== null && view.detail.progressIndeterminate
            readonly property color barColor: view.detail && view.detail.progressColor === "blue" ? Colors.systemBlue
                                            : view.detail && view.detail.progressColor === "purple" ? view.purple
                                            : Colors.systemOrange
            palette.dark: barColor
            palette.highlight: barColor
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: view.detail ? view.detail.percentText : ""
            font.pointSize: 12
            color: Colors.textTertiary
        }
    }

    // ---- completed without anything to show
    ColumnLayout {
        visible: view.kind === "placeholder"
        anchors.centerIn: parent
        spacing: 12
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u2714"
            font.pointSize: 40
            color: Colors.systemGreen
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Meeting completed"
            font.pointSize: 14
            font.weight: Font.Medium
            color: Colors.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "No summary available"
            font.pointSize: 12
            color: Colors.textSecondary
        }
    }

    // ---- failed, with the stored error
    UserFacingErrorPanel {
        visible: view.kind === "errorPanel"
        anchors.fill: parent
        presenter: view.detail ? view.detail.failure : null
    }

    // ---- failed, with only the status text
    ColumnLayout {
        visible: view.kind === "failed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        spacing: 16
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u26A0"
            font.pointSize: 40
            color: view.tint(Colors.systemRed, 0.6)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Meeting Failed"
            font.pointSize: 16
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.detail ? view.detail.failedText : ""
            font.pointSize: 13
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        ActionButton {
            visible: view.detail !== null && view.detail.canRetry
            Layout.alignment: Qt.AlignHCenter
            label: "\u21BB  Retry"
            onPressed: view.detail.retranscribe()
        }
    }

    // ---- completed
    ScrollView {
        id: completedScroll
        visible: view.kind === "completed"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: completedScroll.availableWidth
            spacing: 16

            Item { implicitHeight: 8 }

            // header
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    EditableTitle {
                        Layout.fillWidth: true
                        fontSize: 18
                    }
                    Rectangle {
                        implicitWidth: badgeRow.implicitWidth + 16
                        implicitHeight: badgeRow.implicitHeight + 4
                        radius: 4
                        color: view.tint(Colors.systemGreen, 0.09)
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 4
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: Colors.systemGreen
                            }
                            Text {
                                text: "Completed"
                                font.pointSize: 10
                                font.family: "monospace"
                                color: view.tint(Colors.systemGreen, 0.6)
                            }
                        }
                    }
                }
                // Length, language and date, wrapped under each other when
                // the detail is narrow: a layout holds a child that does not
                // fill its width at that child's whole width, and a single
                // row here would push the whole column past the window.
                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: view.detail ? [{ icon: "clock", text: view.detail.durationText },
                                              { icon: "globe", text: view.detail.languageText },
                                              { icon: "calendar", text: view.detail.dateText }] : []
                        delegate: RowLayout {
                            required property var modelData
                            spacing: 4
                            SymbolIcon { name: modelData.icon; size: 12; color: Colors.textTertiary }
                            Text {
                                text: modelData.text
                                font.pointSize: 11
                                color: Colors.textTertiary
                            }
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    ActionButton {
                        visible: view.detail !== null && view.detail.showSummarize
                        label: view.detail ? view.detail.summarizeTitle : ""
                        hint: "Summarize with current LLM settings"
                        onPressed: view.detail.resummarize()
                    }
                    ActionButton {
                        visible: view.detail !== null && view.detail.showRetranscribe
                        label: "Re-transcribe"
                        hint: "Re-transcribe from audio with current model"
                        onPressed: view.detail.retranscribe()
                    }
                    ActionButton {
                        visible: view.detail !== null && view.detail.showRetranscribe
                        label: "Identify Speakers  Beta"
                        hint: "Identify who said what using on-device speaker detection (Beta)"
                        onPressed: view.detail.identifySpeakers()
                    }
                    ActionButton {
                        visible: view.detail !== null && view.detail.showCopy
                        label: view.detail && view.detail.copied ? "\u2713 Copied!" : "Copy"
                        hint: "Copy summary to clipboard"
                        onPressed: view.detail.copySummary()
                    }
                    TTSPlayButton {
                        visible: view.detail !== null && view.detail.showReadAloud
                        viewModel: null
                        playing: view.detail !== null && view.detail.readAloudPlaying
                        onClicked: view.detail.pressReadAloud()
                    }
                }
            }

            // summary errors
            UserFacingErrorBanner {
                visible: view.detail !== null && view.detail.summaryError.hasError
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                presenter: view.detail ? view.detail.summaryError : null
            }
            Rectangle {
                visible: view.detail !== null && view.detail.summaryErrorText !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                implicitHeight: stripRow.implicitHeight + 20
                radius: 8
                color: view.tint(Colors.systemOrange, 0.06)
                RowLayout {
                    id: stripRow
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    Text {
                        text: "\u26A0"
                        font.pointSize: 11
                        color: Colors.systemOrange
                    }
                    Text {
                        Layout.fillWidth: true
                        text: view.detail ? view.detail.summaryErrorText : ""
                        font.pointSize: 11
                        color: Colors.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    ActionButton {
                        label: "Summarize"
                        onPressed: view.detail.resummarize()
                    }
                }
            }

            // one-liner
            Rectangle {
                visible: view.detail !== null && view.detail.hasOneLiner
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                implicitHeight: oneLinerText.implicitHeight + 24
                radius: 8
                color: view.tint(Colors.accent, 0.08)
                border.width: 0.5
                border.color: view.tint(Colors.accent, 0.2)
                TextEdit {
                    id: oneLinerText
                    anchors.fill: parent
                    anchors.margins: 12
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: view.detail ? view.detail.oneLiner : ""
                    font.pointSize: 14
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
            }

            // feedback
            RowLayout {
                visible: view.detail !== null && view.detail.showFeedback
                Layout.leftMargin: 24
                spacing: 8
                Text {
                    visible: view.detail !== null && view.detail.rating === ""
                    text: "Was this summary helpful?"
                    font.pointSize: 11
                    color: Colors.textTertiary
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: ["thumbsUp", "thumbsDown"]
                        delegate: SymbolIcon {
                            required property string modelData
                            visible: view.detail !== null && (view.detail.rating === "" || view.detail.rating === modelData)
                            name: modelData === "thumbsUp" ? "hand.thumbsup" : "hand.thumbsdown"
                            size: 16
                            color: view.detail && view.detail.rating === modelData ? Colors.accent : Colors.textTertiary
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData === "thumbsUp" ? "Helpful" : "Not helpful"
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: view.detail.rate(parent.modelData)
                            }
                        }
                    }
                }
                Text {
                    visible: view.detail !== null && view.detail.showThanks && view.detail.rating !== ""
                    text: "Thanks for your feedback"
                    font.pointSize: 11
                    color: Colors.textTertiary
                }
            }

            // tabs
            TabBar {
                id: tabs
                Layout.leftMargin: 24
                Layout.preferredWidth: 240
                onCurrentIndexChanged: if (view.pageModel) view.pageModel.selectedTab = currentIndex === 1 ? "transcript" : "summary"
                // The page's tab leads, also after the user picked one.
                Binding on currentIndex {
                    value: view.pageModel && view.pageModel.selectedTab === "transcript" ? 1 : 0
                }
                TabButton { text: "Summary" }
                TabButton { text: "Transcript" }
            }

            UserFacingErrorBanner {
                visible: tabs.currentIndex === 1 && view.detail !== null && view.detail.diarizationError.hasError
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                presenter: view.detail ? view.detail.diarizationError : null
            }

            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                active: view.kind === "completed"
                sourceComponent: tabs.currentIndex === 1 ? transcriptTab : summaryTab
            }
        }
    }

    Component {
        id: summaryTab
        MeetingSummaryTabView {
            id: summaryTabView
            tab: view.detail ? view.detail.createSummaryTab(summaryTabView) : null
        }
    }
    Component {
        id: transcriptTab
        MeetingTranscriptTabView {
            id: transcriptTabView
            tab: view.detail ? view.detail.createTranscriptTab(transcriptTabView) : null
        }
    }
}
