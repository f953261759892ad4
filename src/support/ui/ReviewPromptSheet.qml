import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Five stars, an optional comment, then a thank-you that closes itself; a
// rating that would reach no one is not asked for, only the reason shown.
// Drawn on the sheet's own raised surface, whose edge and shadow set it off
// from the window in both appearances.
Item {
    id: sheet
    property QtObject model: null
    readonly property bool submitted: model !== null && model.submitted
    readonly property bool canSend: model !== null && model.cannotSendText === ""

    implicitWidth: 400
    implicitHeight: submitted ? thanks.implicitHeight + 80 : form.implicitHeight

    ColumnLayout {
        id: form
        visible: !sheet.submitted
        width: parent.width
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            Layout.bottomMargin: 20
            spacing: 6
            Text { Layout.alignment: Qt.AlignHCenter; text: "Enjoying Wendle?"; font.pointSize: 22; font.bold: true; color: Colors.textPrimary }
            Text { Layout.alignment: Qt.AlignHCenter; text: "Your feedback helps us improve"; font.pointSize: 13; color: Colors.textSecondary }
        }
        Text {
            visible: sheet.model !== null && !sheet.canSend
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.model ? sheet.model.cannotSendText : ""
            font.pointSize: 13
            color: Colors.textSecondary
        }
        Row {
            visible: sheet.canSend
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 20
            spacing: 8
            Repeater {
                model: 5
                delegate: Text {
                    required property int index
                    readonly property bool lit: sheet.model !== null && index + 1 <= sheet.model.activeStars
                    text: lit ? "\u2605" : "\u2606"
                    font.pointSize: 32
                    color: lit ? "#FFCC00" : Colors.textTertiary
                    scale: lit ? 1.1 : 1.0
                    Behavior on scale { SpringAnimation { spring: 5; damping: 0.6 } }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: if (sheet.model) sheet.model.hoverStar(parent.index + 1)
                        onExited: if (sheet.model) sheet.model.leaveStar()
                        onClicked: if (sheet.model) sheet.model.chooseStar(parent.index + 1)
                    }
                }
            }
        }
        ColumnLayout {
            visible: sheet.model !== null && sheet.model.rating >= 1
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            spacing: 6
            Text {
                text: sheet.model ? sheet.model.commentLabel : ""
                font.pointSize: 12
                font.weight: Font.Medium
                color: Colors.textSecondary
            }
            TextArea {
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                wrapMode: TextEdit.Wrap
                font.pointSize: 13
                color: Colors.textPrimary
                padding: 8
                text: sheet.model ? sheet.model.comment : ""
                onTextChanged: if (sheet.model && text !== sheet.model.comment) sheet.model.comment = text
                background: Rectangle { radius: 8; color: Colors.surface; border.color: Colors.border }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 16
            Layout.bottomMargin: 24
            spacing: 10
            Button {
                visible: sheet.canSend
                Layout.fillWidth: true
                text: "Submit"
                highlighted: true
                enabled: sheet.model !== null && sheet.model.canSubmit
                opacity: enabled ? 1.0 : 0.5
                onClicked: sheet.model.submit()
            }
            // Beside Submit a quiet "Not Now"; alone, "Close" is the sheet's one
            // button and drawn as one.
            Button {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: !sheet.canSend
                text: sheet.canSend ? "Not Now" : "Close"
                flat: sheet.canSend
                onClicked: if (sheet.model) sheet.model.notNow()
            }
        }
    }
    ColumnLayout {
        id: thanks
        visible: sheet.submitted
        anchors.centerIn: parent
        spacing: 12
        Text { Layout.alignment: Qt.AlignHCenter; text: "\u2665"; font.pointSize: 40; color: Colors.accent }
        Text { Layout.alignment: Qt.AlignHCenter; text: "Thank you!"; font.pointSize: 22; font.bold: true; color: Colors.textPrimary }
        Text { Layout.alignment: Qt.AlignHCenter; text: "Your feedback means a lot to us."; font.pointSize: 13; color: Colors.textSecondary }
    }
}
