import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The STORAGE card: the output folder, changed or reset.
Item {
    id: card
    property var viewModel: Settings.createStorage(card)

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        y: 10
        width: card.width
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: "Meeting Summaries Folder"
                font.pixelSize: 13
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: card.viewModel.folderText
                font.pixelSize: 11
                color: Colors.textSecondary
                elide: Text.ElideMiddle
                Accessible.name: "Output folder " + text
            }
        }
        Button {
            visible: card.viewModel.showsReset
            text: "Reset"
            font.pixelSize: 12
            onClicked: card.viewModel.reset()
        }
        Button {
            text: "Change\u2026"
            font.pixelSize: 12
            onClicked: FileChooser.chooseFolder("Select a folder for meeting summaries", card.viewModel.folderUrl, "Choose",
                                                folder => card.viewModel.chooseFolder(folder))
        }
    }
}
