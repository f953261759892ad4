import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One dictation: its text, words, length and time, and its buttons. A failed
// dictation shows why it has no text; it has nothing to copy or read aloud,
// only its audio to play and transcribe again.
Rectangle {
    id: row
    property var viewModel: null
    property string entryId: ""
    property string text: ""
    property string metadata: ""
    property string time: ""
    property bool hasAudio: false
    property bool failed: false
    readonly property bool playing: viewModel ? viewModel.playingEntryId === entryId : false
    readonly property bool copied: viewModel ? viewModel.copiedEntryId === entryId : false
    readonly property string reprocessing: viewModel ? viewModel.reprocessingEntryId : ""

    implicitHeight: layout.implicitHeight + 24
    radius: 10
    color: Colors.surfaceElevated
    border.width: 0.5
    border.color: Colors.border
    Accessible.role: Accessible.ListItem
    Accessible.name: text

    RowLayout {
        id: layout
        x: 14
        y: 12
        width: parent.width - 28
        spacing: 10

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 16
            name: row.failed ? "warning" : "mic"
            size: 11
            color: row.failed ? Colors.systemOrange : Colors.accent
            opacity: row.failed ? 1 : 0.6
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: row.text
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
                color: row.failed ? Colors.textSecondary : Colors.textPrimary
            }
            Row {
                spacing: 4
                Text { text: row.metadata; font.pixelSize: 10; font.family: "monospace"; color: Colors.textTertiary }
                Text { text: "\u00B7"; font.pixelSize: 10; color: Colors.textTertiary; opacity: 0.5 }
                // As readable as the words beside it: dimmed further it fell to about 2 : 1.
                Text { text: row.time; font.pixelSize: 10; font.family: "monospace"; color: Colors.textTertiary }
            }
        }

        RowButton {
            visible: row.hasAudio
            symbol: row.playing ? "stop" : "play"
            tint: row.playing ? Colors.accent : Colors.textTertiary
            label: row.playing ? "Stop playback" : "Play original audio"
            onClicked: row.viewModel.togglePlayback(row.entryId)
        }

        BusyIndicator {
            visible: row.hasAudio && row.reprocessing === row.entryId
            running: visible
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            ToolTip.text: "Reprocessing\u2026"
            Accessible.name: "Reprocessing\u2026"
        }

        RowButton {
            visible: row.hasAudio && row.reprocessing !== row.entryId
            enabled: row.reprocessing.length === 0
            symbol: "reprocess"
            label: "Reprocess with a different model"
            onClicked: {
                menuItems.model = row.viewModel.reprocessMenu(row.entryId)
                reprocessMenu.popup()
            }
            Menu {
                id: reprocessMenu
                MenuItem { text: "Reprocess with"; enabled: false }
                Instantiator {
                    id: menuItems
                    model: []
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.title
                        onTriggered: row.viewModel.reprocess(row.entryId, modelData.modelId)
                    }
                    onObjectAdded: (index, object) => reprocessMenu.insertItem(index + 1, object)
                    onObjectRemoved: (index, object) => reprocessMenu.removeItem(object)
                }
            }
        }

        // Centred on the row like the buttons beside it; its speaker symbol
        // tells it apart from the clip's play button.
        TTSPlayButton {
            visible: !row.failed
            style: "compact"
            sourceKind: "history"
            sourceId: row.entryId
            sourceTitle: "Dictation " + row.time
            provideText: function() { return row.text }
        }

        RowButton {
            visible: !row.failed
            symbol: row.copied ? "check" : "copy"
            tint: row.copied ? "green" : Colors.textTertiary
            label: "Copy transcription"
            onClicked: row.viewModel.copy(row.entryId)
        }
    }
}
