import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import WendleStyle

// The content of the settings card for the two global shortcuts: recorder
// fields where Wendle grabs the keys itself (X11); where the desktop binds
// them, the keys it reports and a button that asks it to change them, or,
// without a desktop portal, how to bind keys to Wendle's commands.
ColumnLayout {
    id: card
    property QtObject viewModel: null
    readonly property bool recordsKeys: !viewModel || viewModel.recordsKeys
    readonly property bool desktopBinds: viewModel ? viewModel.desktopBinds : false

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
        property string trigger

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
        HotkeyRecorderField {
            visible: card.recordsKeys
            viewModel: recorder
        }
        HotkeyBadge {
            visible: !card.recordsKeys
            keys: trigger
        }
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

    // Where keys bound to Wendle's commands are the only way: how, in the
    // desktop found, with the lines to copy.
    RowLayout {
        visible: !card.recordsKeys && !card.desktopBinds
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 8

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: "keyboard"
            size: 12
            color: WendleTheme.colors.textTertiary
        }
        TextEdit {
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: card.viewModel ? card.viewModel.bindingHelp : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            color: WendleTheme.colors.textSecondary
            selectionColor: WendleTheme.colors.accent
            selectedTextColor: "white"
        }
    }

    ColumnLayout {
        visible: card.recordsKeys || card.desktopBinds
        Layout.fillWidth: true
        spacing: 0

        ShortcutRow {
            title: qsTr("Push to Talk")
            detail: qsTr("Hold this shortcut to dictate. Release to transcribe.")
            recorder: card.viewModel ? card.viewModel.pushToTalk : null
            trigger: card.viewModel ? card.viewModel.pushToTalkTrigger : ""
        }
        Divider {}
        ShortcutRow {
            title: qsTr("Hands-free")
            detail: qsTr("Press once to start dictating, again to stop. Independent of push to talk.")
            recorder: card.viewModel ? card.viewModel.handsFree : null
            trigger: card.viewModel ? card.viewModel.handsFreeTrigger : ""
        }
        Divider {}
        RowLayout {
            visible: card.desktopBinds
            Layout.fillWidth: true
            spacing: 8
            NoteRow {
                symbol: "keyboard"
                symbolColor: WendleTheme.colors.textTertiary
                note: card.viewModel ? card.viewModel.explainer : ""
            }
            Button {
                text: qsTr("Change Shortcuts\u2026")
                onClicked: card.viewModel.changeShortcuts()
            }
        }
        NoteRow {
            visible: card.recordsKeys
            symbol: "keyboard"
            symbolColor: WendleTheme.colors.textTertiary
            note: card.viewModel ? card.viewModel.explainer : ""
        }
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
