import QtQuick
import QtQuick.Controls

// The compact voice menu: a section per provider with its voices, or a row
// that says they are loading, need a key or failed to load.
ToolButton {
    id: picker
    property var viewModel: null

    text: (viewModel ? viewModel.faceText : "") + "  \u25BE"
    font.pixelSize: 11
    onClicked: {
        if (viewModel) viewModel.warmAll()
        menu.open()
    }

    Menu {
        id: menu
        Repeater {
            model: picker.viewModel ? picker.viewModel.menuRows : []
            delegate: MenuItem {
                required property var modelData
                readonly property string kind: modelData.kind
                text: kind === "missingKey" ? "\u26A0 " + modelData.text
                    : kind === "loadFailed" ? "\u26A0 " + modelData.text
                    : modelData.text
                font.bold: kind === "header"
                enabled: kind !== "loading" && kind !== "header"
                checkable: kind === "voice"
                checked: kind === "voice" && modelData.checked === true
                onTriggered: {
                    if (kind === "voice")
                        picker.viewModel.choose(modelData.provider, modelData.id)
                    else
                        picker.viewModel.openSpeechSettings()
                }
            }
        }
    }
}
