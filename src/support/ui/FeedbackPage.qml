import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The feedback page: category, text, e-mail, the log switch for a bug report,
// the status line and the submit button; the log review over it. A build
// without a feedback address shows only the line that says so.
Rectangle {
    id: page
    property QtObject model: null
    readonly property bool sending: model !== null && model.isSending

    color: Colors.bg
    implicitWidth: 640
    implicitHeight: 720

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 24

            Item { Layout.preferredHeight: 8 }
            Text {
                Layout.leftMargin: 32
                text: "Feedback"
                font.pointSize: 28
                font.bold: true
                color: Colors.textPrimary
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                implicitHeight: card.implicitHeight + 32
                radius: 12
                color: Colors.surface
                border.color: Colors.border
                border.width: 0.5

                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16

                    Text {
                        text: "SEND FEEDBACK"
                        font.pointSize: 11
                        font.weight: Font.DemiBold
                        color: Colors.textSecondary
                    }
                    Text {
                        visible: page.model !== null && !page.model.offered
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: page.model ? page.model.notOfferedText : ""
                        font.pointSize: 13
                        color: Colors.textSecondary
                    }
                    ColumnLayout {
                        visible: page.model !== null && page.model.offered
                        Layout.fillWidth: true
                        spacing: 16

                        Text { text: "Category"; font.pointSize: 13; font.weight: Font.Medium; color: Colors.textSecondary }
                        Row {
                            spacing: 0
                            enabled: !page.sending
                            Repeater {
                                model: ["Bug Report", "Feature Request", "General"]
                                delegate: Button {
                                    required property string modelData
                                    required property int index
                                    text: modelData
                                    checkable: true
                                    checked: page.model !== null && page.model.category === index
                                    onClicked: if (page.model) page.model.category = index
                                }
                            }
                        }
                        Text { text: "Feedback"; font.pointSize: 13; font.weight: Font.Medium; color: Colors.textSecondary }
                        TextArea {
                            objectName: "feedbackEditor"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 120
                            enabled: !page.sending
                            wrapMode: TextEdit.Wrap
                            font.pointSize: 13
                            color: Colors.textPrimary
                            placeholderText: "Tell us what's on your mind..."
                            placeholderTextColor: Colors.textTertiary
                            text: page.model ? page.model.feedbackText : ""
                            onTextChanged: if (page.model && text !== page.model.feedbackText) page.model.feedbackText = text
                            background: Rectangle { radius: 8; color: Colors.surfaceElevated; border.color: Colors.border; border.width: 0.5 }
                        }
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: page.model ? page.model.counterText : "0/2000"
                            font.pointSize: 11
                            color: page.model && page.model.counterWarning ? Colors.systemOrange : Colors.textTertiary
                        }
                        Row {
                            spacing: 4
                            Text { text: "Email"; font.pointSize: 13; font.weight: Font.Medium; color: Colors.textSecondary }
                            Text {
                                visible: page.model !== null && page.model.isBugReport
                                text: "(required)"
                                font.pointSize: 13
                                font.weight: Font.Medium
                                color: Colors.systemOrange
                            }
                        }
                        TextField {
                            Layout.fillWidth: true
                            enabled: !page.sending
                            font.pointSize: 13
                            color: Colors.textPrimary
                            placeholderText: page.model ? page.model.emailPlaceholder : ""
                            placeholderTextColor: Colors.textTertiary
                            text: page.model ? page.model.email : ""
                            onTextChanged: if (page.model && text !== page.model.email) page.model.email = text
                            background: Rectangle { radius: 8; color: Colors.surfaceElevated; border.color: Colors.border; border.width: 0.5 }
                        }
                        RowLayout {
                            visible: page.model !== null && page.model.isBugReport
                            Layout.fillWidth: true
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text { text: "Attach diagnostic log"; font.pointSize: 13; font.weight: Font.Medium; color: Colors.textSecondary }
                                Text {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    font.pointSize: 11
                                    color: Colors.textTertiary
                                    text: "Recent app logs help us debug. We remove paths, names, transcribed text, emails and keys \u2014 and you can review exactly what's sent before it leaves your computer."
                                }
                            }
                            Switch {
                                enabled: !page.sending
                                checked: page.model !== null && page.model.attachLog
                                onToggled: if (page.model) page.model.attachLog = checked
                            }
                        }
                        Text {
                            visible: text.length > 0
                            text: page.model ? page.model.statusText : ""
                            font.pointSize: 13
                            color: !page.model ? Colors.textSecondary
                                 : page.model.submissionState === "success" ? "#34C759"
                                 : page.model.submissionState === "error" ? Colors.systemRed : Colors.systemOrange
                        }
                        Rectangle {
                            implicitWidth: submitLabel.implicitWidth + 40
                            implicitHeight: submitLabel.implicitHeight + 16
                            radius: 8
                            color: Colors.accent
                            opacity: page.model === null || page.model.isSubmitDisabled ? 0.5 : 1.0
                            Text {
                                id: submitLabel
                                anchors.centerIn: parent
                                text: page.sending ? "Sending..." : "Submit Feedback"
                                font.pointSize: 13
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: page.model !== null && !page.model.isSubmitDisabled
                                onClicked: page.model.submitFeedback()
                            }
                        }
                    }
                }
            }
        }
    }

    // The log review holds the window until the user chooses; Escape is Cancel.
    Popup {
        id: consentPopup
        objectName: "logConsentPopup"
        readonly property bool pending: page.model !== null && page.model.hasPendingConsent
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: null
        contentItem: LogConsentSheet { model: page.model }

        onPendingChanged: pending ? open() : close()
        Component.onCompleted: if (pending) open()
        onClosed: if (pending) page.model.cancelConsent()
    }
}
