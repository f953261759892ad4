import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The CLOUD SPEECH card: provider, its key, one of its models, and using it.
ColumnLayout {
    id: card
    property var viewModel: Settings.createCloudSpeech(card)
    spacing: 0

    SettingsRow {
        title: "Provider"
        ComboBox {
            implicitWidth: 220
            textRole: "label"
            valueRole: "value"
            model: card.viewModel.providers
            currentIndex: count > 0 ? indexOfValue(card.viewModel.provider) : -1
            onActivated: card.viewModel.provider = currentValue
            Accessible.name: "Cloud provider"
            Accessible.description: displayText
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: card.viewModel.keyTitle
        ColumnLayout {
            spacing: 4
            TextField {
                Layout.alignment: Qt.AlignRight
                implicitWidth: 220
                echoMode: TextInput.Password
                horizontalAlignment: TextInput.AlignRight
                placeholderText: card.viewModel.keyPlaceholder
                text: card.viewModel.apiKey
                onTextEdited: card.viewModel.editKey(text)
                Accessible.name: card.viewModel.keyTitle
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: card.viewModel.keyLinkText + " \u2197"
                font.pixelSize: 11
                color: Colors.textSecondary
                Accessible.role: Accessible.Link
                Accessible.name: card.viewModel.keyLinkText
                Accessible.onPressAction: card.viewModel.openKeyPage()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: card.viewModel.openKeyPage() }
            }
        }
    }
    // Under the row, as wide as the card: the reason can take a few lines.
    SettingsNotice {
        Layout.fillWidth: true
        Layout.bottomMargin: text.length > 0 ? 10 : 0
        text: card.viewModel.keyNotice
    }
    SettingsDivider {}
    SettingsRow {
        title: "Model"
        detail: card.viewModel.modelDescription
        ColumnLayout {
            spacing: 8
            ComboBox {
                Layout.alignment: Qt.AlignRight
                implicitWidth: 220
                textRole: "name"
                valueRole: "id"
                model: card.viewModel.models
                currentIndex: count > 0 ? indexOfValue(card.viewModel.modelId) : -1
                onActivated: card.viewModel.modelId = currentValue
                Accessible.name: "Cloud model"
                Accessible.description: displayText
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                visible: card.viewModel.active
                spacing: 4
                SymbolIcon { name: "check"; size: 12; color: Colors.successGreen }
                Text {
                    text: "Active"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Colors.textTint(Colors.successGreen)
                    Accessible.name: "Active"
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                visible: card.viewModel.chosenWithoutKey && !card.viewModel.active
                spacing: 4
                SymbolIcon { name: "warning"; size: 12; color: Colors.systemOrange }
                Text {
                    text: "Chosen"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Colors.textTint(Colors.systemOrange)
                    Accessible.name: "Chosen"
                }
            }
            Button {
                Layout.alignment: Qt.AlignRight
                visible: !card.viewModel.active && !card.viewModel.chosenWithoutKey
                enabled: !card.viewModel.loading
                text: card.viewModel.loading ? "Loading\u2026" : "Use Cloud Model"
                onClicked: card.viewModel.useCloudModel()
            }
        }
    }
    SettingsNotice {
        Layout.fillWidth: true
        Layout.bottomMargin: text.length > 0 ? 10 : 0
        text: card.viewModel.useNotice !== "" ? card.viewModel.useNotice : card.viewModel.chosenNotice
    }
    SettingsDivider {}
    RowLayout {
        id: notice
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 8
        SymbolIcon { Layout.preferredWidth: 16; name: "warning"; size: 11; color: Colors.systemOrange }
        Text {
            Layout.fillWidth: true
            // A width before layout, so the row takes the wrapped height.
            Layout.preferredWidth: Math.max(0, notice.width - 16 - notice.spacing)
            text: "Cloud speech models send recorded audio to the selected provider."
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
    }
}
