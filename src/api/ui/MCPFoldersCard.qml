import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The folders the MCP tools may read and save in, with add and remove.
APISettingsCard {
    id: card
    property QtObject folders

    spacing: 10
    Column {
        width: parent.width
        spacing: 4
        Text {
            text: "Folders the MCP tools may use"
            font.pointSize: 13
            font.bold: true
            color: Colors.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Agents can transcribe audio files and save speech only inside these folders, and audio up to one hour long. Your home folder itself is read only: add a folder inside it to let agents save there."
            font.pointSize: 9
            color: Colors.textSecondary
        }
    }
    Column {
        width: parent.width
        spacing: 6
        Repeater {
            model: card.folders ? card.folders.folders : []
            Rectangle {
                required property var modelData
                width: parent.width
                height: folderRow.implicitHeight + 8
                radius: 8
                color: Colors.surface
                RowLayout {
                    id: folderRow
                    x: 10
                    y: 4
                    width: parent.width - 20
                    Text {
                        Layout.fillWidth: true
                        text: modelData.path
                        elide: Text.ElideMiddle
                        font.family: "monospace"
                        font.pointSize: 10
                        color: Colors.textPrimary
                    }
                    Text {
                        visible: modelData.note !== ""
                        text: modelData.note
                        font.pointSize: 9
                        color: Colors.textSecondary
                    }
                    ToolButton {
                        flat: true
                        implicitWidth: 26
                        implicitHeight: 26
                        contentItem: SymbolIcon {
                            name: "xmark"
                            size: 11
                            color: Colors.textSecondary
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: "Remove"
                        Accessible.name: "Remove " + modelData.path
                        onClicked: card.folders.removeFolder(modelData.path)
                    }
                }
            }
        }
        Text {
            visible: card.folders !== null && card.folders.folders.length === 0
            text: "No folder: the tools can read and save no file."
            font.pointSize: 9
            color: Colors.textSecondary
        }
    }
    RowLayout {
        width: parent.width
        Button {
            text: "Add Folder\u2026"
            onClicked: FileChooser.chooseFolder("Choose a folder the MCP tools may use", "", "Add",
                                                folder => card.folders.addFolder(folder))
        }
        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: card.folders ? card.folders.refusal : ""
            wrapMode: Text.WordWrap
            font.pointSize: 9
            color: Colors.systemRed
        }
    }
}
