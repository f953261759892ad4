import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import WendleStyle

// The content of the settings card for the two global shortcuts.
ColumnLayout {
    id: card
    property QtObject viewModel: null

    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: WendleTheme.colors.border
    }

    component ShortcutRow: RowLayout {
        property string title
        property string detail
        property QtObject recorder: null

        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: title
                font.pixelSize: 13
                color: WendleTheme.colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: detail
                font.pixelSize: 11
                color: WendleTheme.colors.textTertiary
            }
        }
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

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: symbol
            size: 12
            color: symbolColor
        }
        Text {
            text: note
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 11
            color: WendleTheme.colors.textTertiary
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
        symbol: "keyboard"
        symbolColor: WendleTheme.colors.textTertiary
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
                    symbol: "info.circle"
                    symbolColor: WendleTheme.colors.systemOrange
                    note: modelData
                }
            }
        }
    }
}
