import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A completed meeting's transcript: speaker turns, time-stamped chunks or
// the plain text, read only and selectable.
ColumnLayout {
    id: transcript
    property QtObject tab: null
    readonly property string kind: tab ? tab.kind : "loading"

    spacing: 2

    BusyIndicator {
        visible: transcript.kind === "loading"
        running: visible
        Layout.topMargin: 24
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        visible: transcript.kind === "diarized"
        Layout.bottomMargin: 12
        spacing: 6
        SymbolIcon { name: "person.3"; size: 14; color: Colors.accent }
        Text {
            text: transcript.tab ? transcript.tab.headerText : ""
            font.pointSize: 12
            font.weight: Font.Medium
            color: Colors.accent
        }
    }

    RepeatedRows {
        Accessible.name: "Transcript"
        spacing: 2
        model: transcript.kind === "diarized" || transcript.kind === "timestamped" ? transcript.tab : null
        delegate: ColumnLayout {
            id: turn
            required property int index
            required property string speakerLabel
            required property int speakerColor
            required property bool unknownSpeaker
            required property bool hasSpeaker
            required property string timeText
            required property string text
            readonly property color tint: unknownSpeaker ? Colors.textTertiary : Colors.speakerColor(speakerColor)
            spacing: 0

            Rectangle {
                visible: turn.index > 0
                Layout.fillWidth: true
                implicitHeight: 1
                color: Qt.rgba(Colors.border.r, Colors.border.g, Colors.border.b, 0.3)
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 8
                Item {
                    visible: turn.hasSpeaker
                    Layout.preferredWidth: 80
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: badge.implicitHeight
                    Rectangle {
                        id: badge
                        anchors.right: parent.right
                        implicitWidth: badgeText.implicitWidth + 12
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: 4
                        color: Qt.rgba(turn.tint.r, turn.tint.g, turn.tint.b, 0.12)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: turn.speakerLabel
                            font.pointSize: 10
                            font.weight: Font.DemiBold
                            color: turn.tint
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: turn.timeText
                        font.pointSize: 10
                        font.family: "monospace"
                        color: Colors.textTertiary
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        text: turn.text
                        font.pointSize: 13
                        color: Colors.textPrimary
                    }
                }
            }
        }
    }

    TextEdit {
        visible: transcript.kind === "plain"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: transcript.tab ? transcript.tab.plainText : ""
        font.pointSize: 13
        color: Colors.textPrimary
    }

    Text {
        visible: transcript.kind === "empty"
        Layout.topMargin: 12
        text: "No transcript available."
        color: Colors.textTertiary
    }
}
