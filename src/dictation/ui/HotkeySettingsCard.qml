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
    readonly property bool showsHelp: !recordsKeys && !desktopBinds

    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 0.5
        color: WendleTheme.colors.border
    }

    // An Item with anchors rather than a row layout: a row on Qt 6.4 that
    // shrinks after its first arrangement (its texts wrap while the page has
    // no width yet) can keep its control at the taller row's height, below
    // the row.
    component ShortcutRow: Item {
        id: row
        property string title
        property string detail
        property QtObject recorder: null
        property string trigger

        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        implicitHeight: Math.max(texts.implicitHeight, control.implicitHeight)

        ColumnLayout {
            id: texts
            anchors.left: parent.left
            anchors.right: control.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: row.title
                font.pixelSize: 13
                color: WendleTheme.colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: row.detail
                font.pixelSize: 11
                color: WendleTheme.colors.textTertiary
            }
        }
        // The recorder where Wendle grabs the keys, else what the desktop binds.
        Loader {
            id: control
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: card.recordsKeys ? recorderField : triggerBadge
        }
        Component {
            id: recorderField
            HotkeyRecorderField { viewModel: row.recorder }
        }
        Component {
            id: triggerBadge
            HotkeyBadge { keys: row.trigger }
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
        visible: card.showsHelp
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

    ShortcutRow {
        visible: !card.showsHelp
        title: qsTr("Push to Talk")
        detail: qsTr("Hold this shortcut to dictate. Release to transcribe.")
        recorder: card.viewModel ? card.viewModel.pushToTalk : null
        trigger: card.viewModel ? card.viewModel.pushToTalkTrigger : ""
    }
    Divider { visible: !card.showsHelp }
    ShortcutRow {
        visible: !card.showsHelp
        title: qsTr("Hands-free")
        detail: qsTr("Press once to start dictating, again to stop. Independent of push to talk.")
        recorder: card.viewModel ? card.viewModel.handsFree : null
        trigger: card.viewModel ? card.viewModel.handsFreeTrigger : ""
    }
    Divider { visible: !card.showsHelp }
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

    RepeatedRows {
        Accessible.name: "Shortcut advisories"
        model: card.viewModel ? card.viewModel.advisories : []
        delegate: ColumnLayout {
            required property string modelData
            spacing: 0
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            Divider {}
            NoteRow {
                symbol: "info.circle"
                symbolColor: WendleTheme.colors.systemOrange
                note: modelData
            }
        }
    }
}
