import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The content of the settings card for the two global shortcuts.
ColumnLayout {
    id: card
    property QtObject viewModel: null

    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: palette.mid
    }

    component ShortcutRow: RowLayout {
        property string title
        property string detail
        property QtObject recorder: null

        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10

        ColumnLayout {
            spacing: 2
            Text {
                text: title
                font.pixelSize: 13
                color: palette.text
            }
            Text {
                text: detail
                font.pixelSize: 11
                color: palette.placeholderText
            }
        }
        Item { Layout.fillWidth: true }
        HotkeyRecorderField { viewModel: recorder }
    }

    component NoteRow: RowLayout {
        property string symbol
        property color symbolColor
        property string note

        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 8

        Text {
            text: symbol
            font.pixelSize: 12
            color: symbolColor
        }
        Text {
            text: note
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 11
            color: palette.placeholderText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    ShortcutRow {
        title: qsTr("Push to Talk")
        detail: qsTr("Hold this shortcut to dictate. Release to transcribe.")
        recorder: card.viewModel ? card.viewModel.pushToTalk : null
    }
    Divider {}
    ShortcutRow {
        title: qsTr("Hands-free")
        detail: qsTr("Press once to start dictating, again to stop. Independent of push to talk.")
        recorder: card.viewModel ? card.viewModel.handsFree : null
    }
    Divider {}
    NoteRow {
        symbol: "\u2328"
        symbolColor: palette.placeholderText
        note: card.viewModel ? card.viewModel.explainer : ""
    }

    // A Column, not the layout, holds the Repeater: on Qt 6.4 a layout whose
    // Repeater changes its model while it arranges reads the freed rows.
    Column {
        id: advisoryList
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: card.viewModel ? card.viewModel.advisories : []
            delegate: ColumnLayout {
                required property string modelData
                width: advisoryList.width
                spacing: 0
                Divider {}
                NoteRow {
                    symbol: "\u24d8"
                    symbolColor: "orange"
                    note: modelData
                }
            }
        }
    }
}
