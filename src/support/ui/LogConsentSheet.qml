import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shows the redacted log exactly as it would be sent; only its buttons send.
Rectangle {
    id: sheet
    property QtObject model: null
    readonly property string preview: model ? model.consentPreview : ""

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 48
    radius: 12
    color: Colors.bg
    border.color: Colors.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        ColumnLayout {
            spacing: 6
            Text { text: "Review diagnostic log"; font.pointSize: 18; font.bold: true; color: Colors.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pointSize: 12
                color: Colors.textSecondary
                text: "This is exactly what will be sent. We've removed file paths, names, transcribed text, emails and keys. Nothing is sent until you choose below."
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 260
            background: Rectangle { radius: 8; color: Colors.surfaceElevated; border.color: Colors.border; border.width: 0.5 }
            TextArea {
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                padding: 10
                font.family: "monospace"
                font.pointSize: 11
                color: Colors.textSecondary
                text: sheet.preview.length > 0 ? sheet.preview : "(log is empty after redaction)"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button { text: "Cancel"; flat: true; onClicked: if (sheet.model) sheet.model.cancelConsent() }
            Item { Layout.fillWidth: true }
            Button { text: "Send without log"; flat: true; onClicked: if (sheet.model) sheet.model.sendWithoutLog() }
            Button {
                text: "Send with log"
                highlighted: true
                onClicked: if (sheet.model) sheet.model.sendWithLog()
            }
        }
    }
}
