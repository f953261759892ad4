import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The SUMMARIZATION card: automatic summaries, provider, key, model, the
// local server's address and a connection test.
ColumnLayout {
    id: card
    property var viewModel: Settings.createSummarization(card)
    spacing: 0

    SettingsRow {
        title: "Auto-summarize Meetings"
        detail: "When off, meetings keep just the transcript. You can still summarize one manually."
        SettingsSwitch {
            name: "Auto-summarize Meetings"
            on: card.viewModel.autoSummarize
            onToggledByUser: function(on) { card.viewModel.autoSummarize = on }
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: "Provider"
        ComboBox {
            textRole: "label"
            valueRole: "value"
            model: card.viewModel.providers
            currentIndex: count > 0 ? indexOfValue(card.viewModel.provider) : -1
            onActivated: card.viewModel.provider = currentValue
            Accessible.name: "Provider"
            Accessible.description: displayText
        }
    }
    SettingsDivider { visible: card.viewModel.showsKeyRow }
    SettingsRow {
        visible: card.viewModel.showsKeyRow
        title: "API Key"
        TextField {
            implicitWidth: 220
            echoMode: TextInput.Password
            placeholderText: "Enter API key"
            text: card.viewModel.apiKey
            onTextEdited: card.viewModel.editKey(text)
            Accessible.name: "API Key"
        }
    }
    SettingsNotice {
        Layout.fillWidth: true
        Layout.bottomMargin: text.length > 0 ? 10 : 0
        text: card.viewModel.showsKeyRow ? card.viewModel.keyNotice : ""
    }
    SettingsDivider {}
    SettingsRow {
        title: "Model"
        ComboBox {
            visible: card.viewModel.curatedModels.length > 0
            model: card.viewModel.curatedModels
            currentIndex: card.viewModel.curatedModels.indexOf(card.viewModel.model)
            onActivated: card.viewModel.model = currentText
            Accessible.name: "Model"
            Accessible.description: displayText
        }
        TextField {
            visible: card.viewModel.curatedModels.length === 0
            implicitWidth: 220
            placeholderText: "Model name"
            text: card.viewModel.model
            onTextEdited: card.viewModel.model = text
            Accessible.name: "Model name"
        }
    }
    SettingsDivider { visible: card.viewModel.showsHostRow }
    SettingsRow {
        visible: card.viewModel.showsHostRow
        title: "Ollama Host"
        ColumnLayout {
            spacing: 4
            TextField {
                Layout.alignment: Qt.AlignRight
                implicitWidth: 220
                placeholderText: card.viewModel.hostPlaceholder
                text: card.viewModel.ollamaHost
                onTextEdited: card.viewModel.ollamaHost = text
                Accessible.name: "Ollama Host"
            }
            Text {
                Layout.alignment: Qt.AlignRight
                visible: card.viewModel.showsHostWarning
                text: "Non-local host \u2014 transcripts will be sent to this server"
                font.pixelSize: 11
                color: Colors.systemOrange
            }
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: "Connection"
        ColumnLayout {
            spacing: 4
            Button {
                Layout.alignment: Qt.AlignRight
                text: "Test Connection"
                onClicked: card.viewModel.testConnection()
            }
            Text {
                Layout.alignment: Qt.AlignRight
                visible: card.viewModel.testResult !== ""
                text: card.viewModel.testResult
                font.pixelSize: 11
                color: card.viewModel.testSucceeded ? Colors.systemGreen : Colors.systemRed
                Accessible.name: text
            }
        }
    }
}
