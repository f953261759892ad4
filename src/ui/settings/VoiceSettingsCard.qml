import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The TEXT-TO-SPEECH card: default voice with a sample, speed, export format,
// the audio cache and the way to the cloud keys.
ColumnLayout {
    id: card
    property var viewModel: Settings.createVoice(card)
    spacing: 14

    component Label12: Text {
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Colors.textPrimary
    }
    component Line: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: Colors.border
        opacity: 0.3
    }

    RowLayout {
        Layout.fillWidth: true
        visible: card.viewModel !== null
        Label12 {
            Layout.minimumWidth: implicitWidth
            text: "Default voice"
        }
        Item { Layout.fillWidth: true }
        // A long voice name gives way to the caption and the preview button.
        TTSVoicePicker {
            objectName: "voicePicker"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            viewModel: card.viewModel ? card.viewModel.picker : null
        }
        ToolButton {
            text: "\u25B6"
            ToolTip.visible: hovered
            ToolTip.text: "Preview"
            Accessible.name: "Preview"
            onClicked: card.viewModel.preview()
        }
    }
    Line { visible: card.viewModel !== null }
    RowLayout {
        Layout.fillWidth: true
        visible: card.viewModel !== null
        Label12 { text: "Default speed" }
        Item { Layout.fillWidth: true }
        ComboBox {
            implicitWidth: 90
            textRole: "label"
            valueRole: "value"
            model: card.viewModel ? card.viewModel.speeds : []
            currentIndex: card.viewModel && count > 0 ? indexOfValue(card.viewModel.speed) : -1
            onActivated: card.viewModel.chooseSpeed(currentValue)
            Accessible.name: "Default speed"
            Accessible.description: displayText
        }
    }
    Line { visible: card.viewModel !== null }
    RowLayout {
        Layout.fillWidth: true
        visible: card.viewModel !== null
        Label12 { text: "Export format" }
        Item { Layout.fillWidth: true }
        ComboBox {
            implicitWidth: 90
            textRole: "label"
            valueRole: "value"
            model: card.viewModel ? card.viewModel.formats : []
            currentIndex: card.viewModel && count > 0 ? indexOfValue(card.viewModel.format) : -1
            onActivated: card.viewModel.chooseFormat(currentValue)
            Accessible.name: "Export format"
            Accessible.description: displayText
        }
    }
    Line { visible: card.viewModel !== null }
    RowLayout {
        Layout.fillWidth: true
        visible: card.viewModel !== null
        ColumnLayout {
            spacing: 4
            Label12 { text: "Generated audio cache" }
            Text {
                text: card.viewModel ? card.viewModel.cacheText : ""
                font.pixelSize: 10
                color: Colors.textTertiary
                Accessible.name: text
            }
        }
        Item { Layout.fillWidth: true }
        Button {
            text: "Clear cache"
            onClicked: card.viewModel.clearCache()
        }
    }
    Line { visible: card.viewModel !== null }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon { name: "info"; size: 11; color: Colors.textTertiary }
        Text {
            Layout.fillWidth: true
            text: card.viewModel
                  ? "Cloud voices use one API key per provider, shared with transcription and AI summaries. Manage keys in the Speech tab."
                  : "Text-to-speech is not available in this build."
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        Button {
            visible: card.viewModel !== null
            text: "Open Speech"
            onClicked: card.viewModel.openSpeech()
        }
    }
}
