import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Meetings page: the list panel (auto-detect, start/stop, meetings) on
// the left, the selected meeting's detail on the right, and the consent,
// preflight, notification and delete dialogs over them.
Item {
    id: page
    property QtObject model: Meetings.createPageModel(page)

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    // Polls only while on screen: the page shown and its window visible
    // (a window hidden to the tray keeps its page loaded).
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    onOnScreenChanged: if (model) onScreen ? model.pageShown() : model.pageHidden()
    Component.onCompleted: if (model && onScreen) model.pageShown()
    Component.onDestruction: if (model) model.pageHidden()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // ---- list panel
        Rectangle {
            Layout.preferredWidth: 280
            Layout.fillHeight: true
            color: Colors.surfaceLight

            Rectangle {
                anchors.right: parent.right
                width: 0.5
                height: parent.height
                color: Colors.border
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 28
                    Layout.bottomMargin: 8
                    Text {
                        text: "Meetings"
                        font.pointSize: 14
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: "Auto-detect"
                        font.pointSize: 11
                        color: Colors.textTertiary
                    }
                    Switch {
                        Accessible.name: "Auto-detect"
                        scale: 0.7
                        checked: page.model.autoDetect
                        onToggled: page.model.autoDetect = checked
                    }
                }

                Rectangle {
                    visible: page.model.showWindowTitleBanner
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 6
                    implicitHeight: bannerRow.implicitHeight + 20
                    radius: 8
                    color: page.tint(Colors.systemOrange, 0.08)
                    border.width: 0.5
                    border.color: page.tint(Colors.systemOrange, 0.25)
                    RowLayout {
                        id: bannerRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8
                        Text {
                            Layout.alignment: Qt.AlignTop
                            text: "\u26A0"
                            font.pointSize: 11
                            color: Colors.systemOrange
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Browser meetings (Google Meet) won't be detected: window titles can't be read without an X11 display."
                            font.pointSize: 11
                            color: Colors.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                        }
                    }
                }

                Rectangle {
                    id: startStop
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 8
                    implicitHeight: page.model.isRecording ? 32 : 38
                    radius: page.model.isRecording ? 8 : 10
                    color: page.model.isRecording ? page.tint(Colors.systemRed, 0.15) : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: page.model.isRecording ? "Stop Meeting" : "Start Recording"
                    Accessible.onPressAction: page.model.pressStartStop()

                    Rectangle {
                        visible: !page.model.isRecording
                        anchors.fill: parent
                        radius: parent.radius
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.rgba(1.0, 0.2, 0.2, 1) }
                            GradientStop { position: 1; color: Qt.rgba(0.8, 0.13, 0.13, 1) }
                        }
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: page.model.isRecording ? 6 : 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            radius: page.model.isRecording ? 2 : 5
                            color: page.model.isRecording ? Colors.systemRed : "white"
                        }
                        Text {
                            text: page.model.isRecording ? "Stop Meeting" : "Start Recording"
                            font.pointSize: page.model.isRecording ? 12 : 13
                            font.weight: Font.DemiBold
                            color: page.model.isRecording ? Colors.systemRed : "white"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.pressStartStop()
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: page.tint(Colors.border, 0.5)
                }

                ColumnLayout {
                    visible: !page.model.hasMeetings
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    spacing: 8
                    Item { Layout.fillHeight: true }
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "person.3"
                        size: 36
                        color: page.tint(Colors.textTertiary, 0.5)
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No meetings yet"
                        font.pointSize: 12
                        font.weight: Font.Medium
                        color: Colors.textTertiary
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Start a meeting to record and summarize"
                        font.pointSize: 11
                        color: page.tint(Colors.textTertiary, 0.7)
                        wrapMode: Text.Wrap
                    }
                    Item { Layout.fillHeight: true }
                }

                ListView {
                    visible: page.model.hasMeetings
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    topMargin: 6
                    bottomMargin: 6
                    spacing: 2
                    clip: true
                    model: page.model.meetings
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    delegate: Rectangle {
                        id: row
                        required property string meetingId
                        required property string title
                        required property string durationText
                        required property string badge
                        required property string badgeText
                        required property string oneLiner
                        required property bool selected
                        required property bool recordingHere
                        required property bool renaming
                        required property bool canDelete
                        required property bool canCopySummary
                        readonly property color badgeColor: badge === "transcribing" ? Colors.systemOrange
                            : badge === "diarizing" ? Colors.systemBlue
                            : badge === "summarizing" ? "#AF52DE"
                            : badge === "failed" ? Colors.systemRed : Colors.systemGreen

                        width: ListView.view.width
                        implicitHeight: rowColumn.implicitHeight + 14
                        radius: 7
                        color: selected ? page.tint(Colors.accent, 0.07) : "transparent"
                        border.width: selected ? 0.5 : 0
                        border.color: page.tint(Colors.accent, 0.09)
                        Accessible.role: Accessible.ListItem
                        Accessible.name: title

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            cursorShape: Qt.PointingHandCursor
                            onClicked: (mouse) => {
                                if (mouse.button === Qt.RightButton)
                                    rowMenu.popup()
                                else
                                    page.model.selectMeeting(row.meetingId)
                            }
                        }

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 8
                            SymbolIcon {
                                Layout.preferredWidth: 16
                                name: "video"
                                size: 14
                                color: row.selected ? Colors.accent : Colors.textTertiary
                            }
                            ColumnLayout {
                                id: rowColumn
                                Layout.fillWidth: true
                                spacing: 3
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Rectangle {
                                        visible: row.recordingHere
                                        width: 6
                                        height: 6
                                        radius: 3
                                        color: Colors.systemRed
                                        SequentialAnimation on opacity {
                                            running: row.recordingHere
                                            loops: Animation.Infinite
                                            NumberAnimation { to: 0.4; duration: 800; easing.type: Easing.InOutQuad }
                                            NumberAnimation { to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
                                        }
                                    }
                                    Text {
                                        visible: row.recordingHere
                                        text: "REC"
                                        font.pointSize: 9
                                        font.bold: true
                                        color: Colors.systemRed
                                    }
                                    TextField {
                                        visible: row.renaming
                                        Layout.fillWidth: true
                                        placeholderText: "Meeting name"
                                        font.pointSize: 12
                                        background: null
                                        text: page.model.renamingText
                                        onTextEdited: page.model.renamingText = text
                                        onAccepted: page.model.commitRename()
                                        Keys.onEscapePressed: page.model.cancelRename()
                                    }
                                    Text {
                                        visible: !row.renaming
                                        Layout.fillWidth: true
                                        text: row.title
                                        elide: Text.ElideRight
                                        font.pointSize: 12
                                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                                        color: row.selected ? Colors.textPrimary : Colors.textSecondary
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Text {
                                        text: row.recordingHere ? page.model.liveElapsedText : row.durationText
                                        font.pointSize: 10
                                        color: row.recordingHere ? Colors.systemRed : Colors.textTertiary
                                    }
                                    Row {
                                        visible: row.badge !== "" && !row.recordingHere
                                        spacing: 3
                                        BusyIndicator {
                                            visible: row.badge === "transcribing" || row.badge === "diarizing" || row.badge === "summarizing"
                                            running: visible
                                            width: 12
                                            height: 12
                                        }
                                        Rectangle {
                                            readonly property bool capsule: row.badge === "failed" || row.badge === "done"
                                            width: badgeLabel.implicitWidth + (capsule ? 10 : 0)
                                            height: badgeLabel.implicitHeight + (capsule ? 2 : 0)
                                            radius: height / 2
                                            color: capsule ? page.tint(row.badgeColor, 0.12) : "transparent"
                                            Text {
                                                id: badgeLabel
                                                anchors.centerIn: parent
                                                text: row.badgeText
                                                font.pointSize: 9
                                                font.weight: Font.Medium
                                                color: Colors.textTint(row.badgeColor)
                                            }
                                        }
                                    }
                                    Text {
                                        visible: !row.recordingHere && row.oneLiner !== ""
                                        Layout.fillWidth: true
                                        text: row.oneLiner
                                        elide: Text.ElideRight
                                        font.pointSize: 10
                                        color: Colors.textTertiary
                                    }
                                }
                            }
                        }

                        Menu {
                            id: rowMenu
                            MenuItem {
                                text: "Rename"
                                onTriggered: page.model.beginRename(row.meetingId)
                            }
                            MenuItem {
                                text: "Copy Summary"
                                visible: row.canCopySummary
                                height: visible ? implicitHeight : 0
                                onTriggered: page.model.copySummary(row.meetingId)
                            }
                            MenuSeparator {}
                            MenuItem {
                                text: "Delete"
                                enabled: row.canDelete
                                onTriggered: page.model.requestDelete(row.meetingId)
                            }
                        }
                    }
                }
            }
        }

        // ---- detail panel
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Colors.bg

            Loader {
                anchors.fill: parent
                active: page.model.detail !== null && page.model.detail.viewKind !== ""
                sourceComponent: MeetingDetailView {
                    detail: page.model.detail
                    pageModel: page.model
                }
            }

            ColumnLayout {
                visible: page.model.detail === null || page.model.detail.viewKind === ""
                anchors.centerIn: parent
                spacing: 12
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "person.3"
                    size: 52
                    color: page.tint(Colors.textTertiary, 0.3)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Select a meeting to view details"
                    font.pointSize: 14
                    font.weight: Font.Medium
                    color: Colors.textTertiary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Or start a new meeting to get going"
                    font.pointSize: 12
                    color: page.tint(Colors.textTertiary, 0.7)
                }
            }
        }
    }

    // ---- the consent dialog
    Dialog {
        id: consent
        modal: true
        width: 460
        anchors.centerIn: parent
        padding: 30
        visible: page.model.showConsentSheet
        background: Rectangle {
            radius: 12
            color: Colors.surfaceElevated
            border.width: 0.5
            border.color: Colors.border
        }
        closePolicy: Popup.CloseOnEscape
        onRejected: page.model.cancelConsent()
        onClosed: if (page.model.showConsentSheet) page.model.cancelConsent()

        contentItem: ColumnLayout {
            spacing: 20
            focus: true
            Keys.onReturnPressed: page.model.confirmConsent()
            Keys.onEnterPressed: page.model.confirmConsent()
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "mic.fill"
                size: 44
                color: Colors.systemOrange
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Recording Consent Required"
                font.pointSize: 16
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 380
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pointSize: 13
                color: Colors.textSecondary
                text: "Before recording, you must ensure that all participants in this meeting have been informed and have consented to being recorded.\n\n"
                    + "Recording a conversation without consent may violate federal, state, or international laws, including wiretapping and eavesdropping statutes. You are solely responsible for complying with all applicable laws in your jurisdiction.\n\n"
                    + "Wendle does not record, transmit, or store consent from meeting participants. It is your responsibility to obtain and document consent before proceeding."
            }
            CheckBox {
                id: consentBox
                Layout.fillWidth: true
                text: "I confirm that all meeting participants have been informed of and have consented to this recording."
                Accessible.name: text
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                checked: page.model.consentAcknowledged
                onToggled: page.model.consentAcknowledged = checked
                contentItem: Text {
                    leftPadding: 28
                    text: consentBox.text
                    font.pointSize: 12
                    color: Colors.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                Button {
                    text: "Cancel"
                    onClicked: page.model.cancelConsent()
                }
                Button {
                    text: "Start Recording"
                    highlighted: true
                    enabled: page.model.consentAcknowledged
                    onClicked: page.model.confirmConsent()
                }
            }
        }
    }

    // ---- alerts
    UserFacingAlert {
        presenter: page.model.preflightAlert
    }

    Dialog {
        modal: true
        width: 400
        anchors.centerIn: parent
        title: "Enable Notifications"
        visible: page.model.showNotificationAlert
        closePolicy: Popup.CloseOnEscape
        onClosed: page.model.closeNotificationAlert()
        contentItem: Label {
            wrapMode: Text.Wrap
            text: "To auto-detect meetings, Wendle needs to show notifications, and no notification service answered on this desktop.\n\nStart your desktop's notification service, then turn Auto-detect on again."
        }
        footer: DialogButtonBox {
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: page.model.closeNotificationAlert()
            }
        }
    }

    Dialog {
        modal: true
        width: 420
        anchors.centerIn: parent
        title: "Delete Meeting?"
        visible: page.model.confirmingDelete
        closePolicy: Popup.CloseOnEscape
        onClosed: if (page.model.confirmingDelete) page.model.cancelDelete()
        contentItem: Label {
            wrapMode: Text.Wrap
            text: page.model.deleteQuestion
        }
        footer: DialogButtonBox {
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: page.model.cancelDelete()
            }
            Button {
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: page.model.confirmDelete()
            }
        }
    }
}
