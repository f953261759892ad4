import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The GENERAL card: dictation mode, language, grammar and normalisation.
ColumnLayout {
    id: card
    property var viewModel: Settings.createGeneral(card)
    spacing: 0

    SettingsRow {
        title: "Dictation Mode"
        ComboBox {
            textRole: "label"
            valueRole: "value"
            model: card.viewModel.dictationModes
            currentIndex: count > 0 ? indexOfValue(card.viewModel.dictationMode) : -1
            onActivated: card.viewModel.dictationMode = currentValue
            Accessible.name: "Dictation Mode"
            Accessible.description: displayText
        }
    }
    SettingsDivider {}

    SettingsRow {
        title: "Language"
        detail: card.viewModel.usingModelCaption
        ComboBox {
            id: language
            implicitWidth: 220
            textRole: "label"
            valueRole: "code"
            model: card.viewModel.languages
            currentIndex: count > 0 ? indexOfValue(card.viewModel.pickerSelection) : -1
            onActivated: card.viewModel.chooseLanguage(currentValue)
            Accessible.name: "Language"
            Accessible.description: displayText
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: ListView.view ? ListView.view.width : implicitWidth
                text: (modelData.needsDownload ? "\u2193 " : "") + modelData.label
                highlighted: language.highlightedIndex === index
            }
            Connections {
                target: card.viewModel
                // The picker can be sent back to the language in force.
                function onPickerSelectionChanged() {
                    language.currentIndex = language.indexOfValue(card.viewModel.pickerSelection)
                }
            }
        }
    }
    LanguageModelDownloadSheetPopup {
        objectName: "downloadSheetPopup"
        language: card.viewModel.downloadSheetLanguage
        onDismissed: card.viewModel.downloadSheetClosed()
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        visible: card.viewModel.showsGrammarHint
        spacing: 4
        SymbolIcon { name: "info"; size: 11; color: Colors.textSecondary }
        Text {
            Layout.fillWidth: true
            text: "Grammar correction is only available for English."
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
    }
    SettingsDivider {}

    SettingsRow {
        title: "Grammar & Punctuation"
        SettingsSwitch {
            name: "Grammar & Punctuation"
            on: card.viewModel.grammarCorrection
            onToggledByUser: function(on) { card.viewModel.grammarCorrection = on }
        }
    }
    SettingsDivider {}

    SettingsRow {
        title: "Numbers, Dates & Emails"
        detail: "Turns spoken forms into written ones \u2014 $19,000, 3:30, June 5th, emails."
        SettingsSwitch {
            name: "Numbers, Dates & Emails"
            on: card.viewModel.textNormalization
            onToggledByUser: function(on) { card.viewModel.textNormalization = on }
        }
    }
}
