import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The AUDIO HISTORY card: keeping dictation clips, their figures, deleting them.
ColumnLayout {
    id: card
    property var viewModel: Settings.createAudioHistory(card)
    spacing: 0

    SettingsRow {
        title: "Keep recent audio"
        detail: "Stores the last 7 days of dictation locally so you can replay or re-run a clip with a different model. Audio never leaves this computer."
        SettingsSwitch {
            name: "Keep recent audio"
            on: card.viewModel.retain
            onToggledByUser: function(on) { card.viewModel.setRetain(on) }
        }
    }

    SettingsDivider { visible: card.viewModel.clipCount > 0 }
    SettingsRow {
        visible: card.viewModel.clipCount > 0
        title: card.viewModel.statsText
        Button {
            text: "Delete all"
            onClicked: card.viewModel.askPurge()
        }
    }

    Dialog {
        id: disableDialog
        title: "Stop keeping audio?"
        modal: true
        visible: card.viewModel.confirmingDisable
        closePolicy: Popup.NoAutoClose
        Label { text: card.viewModel.disableMessage; wrapMode: Text.Wrap; width: 320 }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: card.viewModel.disableButton; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                     onClicked: card.viewModel.confirmDisable() }
            onRejected: card.viewModel.cancelConfirmation()
        }
    }

    Dialog {
        id: purgeDialog
        title: "Delete all retained audio?"
        modal: true
        visible: card.viewModel.confirmingPurge
        closePolicy: Popup.NoAutoClose
        Label { text: card.viewModel.purgeMessage; wrapMode: Text.Wrap; width: 320 }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: card.viewModel.purgeButton; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                     onClicked: card.viewModel.confirmPurge() }
            onRejected: card.viewModel.cancelConfirmation()
        }
    }
}
