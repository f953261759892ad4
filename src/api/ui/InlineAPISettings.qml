import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The local API page: run the server, open it to the network, pick the
// port, copy or regenerate the token, connect a coding agent, choose the
// folders its tools may use, and try the API in the embedded explorer.
ScrollView {
    id: page
    property QtObject model: LocalAPI.createPageModel(page)

    contentWidth: availableWidth
    // The column's margins above and below it, so its end scrolls into view.
    contentHeight: content.implicitHeight + 56
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Component.onCompleted: model.pageShown()

    // The explorer shows the app's appearance, and changes with it.
    Binding {
        target: page.model
        property: "darkAppearance"
        value: Colors.dark
    }

    ColumnLayout {
        id: content
        x: 28
        y: 28
        width: page.availableWidth - 56
        spacing: 20

        // Header
        ColumnLayout {
            spacing: 4
            Text {
                text: "Local API"
                font.pointSize: 20
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Call Wendle's speech-to-text and text-to-speech over HTTP \u2014 OpenAI-compatible. Loopback only, token-protected."
                wrapMode: Text.WordWrap
                font.pointSize: 11
                color: Colors.textSecondary
            }
        }

        // Status
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: page.model.isRunning ? Colors.systemGreen : Colors.textSecondary
            }
            // A long status (an error) gives way to the address.
            Text {
                Layout.fillWidth: true
                text: page.model.statusMessage
                elide: Text.ElideRight
                font.pointSize: 11
                color: Colors.textSecondary
                Accessible.name: "Status: " + text
            }
            // Another program on the port would answer at this address.
            Text {
                visible: !page.model.portInUse
                text: page.model.baseURL
                font.family: "monospace"
                font.pointSize: 11
                color: Colors.textPrimary
            }
            APICopyButton { visible: !page.model.portInUse; value: page.model.baseURL; model: page.model }
        }

        // Server
        APISettingsCard {
            Layout.fillWidth: true
            spacing: 14
            Switch {
                text: "Enable API server (starts on launch)"
                checked: page.model.enabled
                onToggled: page.model.enabled = checked
            }
            Row {
                spacing: 8
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Port"
                    color: Colors.textPrimary
                }
                TextField {
                    width: 90
                    placeholderText: "5111"
                    text: page.model.portText
                    Accessible.name: "Port"
                    onTextEdited: page.model.portText = text
                    onAccepted: page.model.commitPort()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !page.model.portTextValid
                    text: "1024\u201365535"
                    font.pointSize: 9
                    color: Colors.systemRed
                }
            }
            Switch {
                text: "Allow access from other devices on your network (LAN)"
                checked: page.model.bindLAN
                onToggled: page.model.bindLAN = checked
                ToolTip.visible: hovered
                ToolTip.text: "When off, only apps on this computer can reach the API."
            }
        }

        // Token
        APISettingsCard {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: "Auth token"
                font.pointSize: 13
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                text: "Send as <code>Authorization: Bearer &lt;token&gt;</code> on every /v1 request."
                textFormat: Text.StyledText
                font.pointSize: 9
                color: Colors.textSecondary
            }
            RowLayout {
                width: parent.width
                Text {
                    Layout.fillWidth: true
                    text: page.model.tokenKnown ? page.model.token : page.model.tokenPlaceholder
                    elide: Text.ElideMiddle
                    font.family: page.model.tokenKnown ? "monospace" : Qt.application.font.family
                    font.pointSize: 11
                    color: page.model.tokenKnown ? Colors.textPrimary : Colors.textSecondary
                    Accessible.name: "Token"
                    Accessible.description: text
                }
                APICopyButton { value: page.model.token; model: page.model; enabled: page.model.tokenKnown }
                Button {
                    text: "Regenerate"
                    enabled: page.model.tokenKnown
                    onClicked: page.model.regenerateToken()
                }
            }
            Text {
                width: parent.width
                visible: page.model.tokenNotice.length > 0
                text: page.model.tokenNotice
                wrapMode: Text.WordWrap
                font.pointSize: 9
                color: Colors.systemOrange
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Button {
                visible: page.model.tokenKeepOffered
                text: "Keep in Keyring"
                onClicked: page.model.keepToken()
            }
            Button {
                visible: page.model.unlockOffered
                text: "Unlock keyring"
                onClicked: page.model.unlockKeyring()
            }
        }

        // Coding agents
        APISettingsCard {
            Layout.fillWidth: true
            spacing: 12
            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: "Connect your coding agent"
                    font.pointSize: 13
                    font.bold: true
                    color: Colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Expose Wendle as MCP tools (transcribe, speak) so Claude Code, Codex, or Cursor can read files aloud and transcribe audio for you."
                    font.pointSize: 9
                    color: Colors.textSecondary
                }
            }
            TabBar {
                id: agents
                currentIndex: page.model.agentIndex
                onCurrentIndexChanged: page.model.agentIndex = currentIndex
                Repeater {
                    model: page.model.agentLabels
                    TabButton {
                        required property string modelData
                        text: modelData
                        width: implicitWidth
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 6
                Text {
                    width: parent.width
                    text: page.model.agentInstruction
                    wrapMode: Text.WordWrap
                    font.pointSize: 9
                    color: Colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                RowLayout {
                    width: parent.width
                    visible: !page.model.portInUse
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: snippet.implicitHeight + 20
                        radius: 8
                        color: Colors.surface
                        TextEdit {
                            id: snippet
                            x: 10
                            y: 10
                            width: parent.width - 20
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            text: page.model.connectSnippet
                            font.family: "monospace"
                            font.pointSize: 9
                            color: Colors.textPrimary
                            Accessible.name: "Connection snippet"
                        }
                    }
                    APICopyButton {
                        Layout.alignment: Qt.AlignTop
                        value: page.model.connectSnippet
                        model: page.model
                    }
                }
                Text {
                    visible: page.model.bindLAN
                    text: "Connecting from another device? Replace 127.0.0.1 with this computer's IP address."
                    font.pointSize: 8
                    color: Colors.textSecondary
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Colors.border
            }
            Text {
                text: "Try saying to your agent"
                font.pointSize: 11
                font.bold: true
                color: Colors.textPrimary
            }
            Column {
                width: parent.width
                spacing: 6
                Repeater {
                    model: page.model.examples
                    Rectangle {
                        required property string modelData
                        width: parent.width
                        height: exampleRow.implicitHeight + 8
                        radius: 8
                        color: Colors.surface
                        RowLayout {
                            id: exampleRow
                            x: 10
                            y: 4
                            width: parent.width - 20
                            Text {
                                Layout.fillWidth: true
                                text: "\u201C" + modelData + "\u201D"
                                font.pointSize: 11
                                color: Colors.textPrimary
                            }
                            APICopyButton { value: modelData; model: page.model }
                        }
                    }
                }
            }
        }

        // What the MCP tools may touch
        MCPFoldersCard {
            Layout.fillWidth: true
            folders: page.model.mcpFolders
        }

        // Explorer
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "API explorer"
                    font.pointSize: 13
                    font.bold: true
                    color: Colors.textPrimary
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    flat: true
                    enabled: !page.model.portInUse
                    text: "Open in browser \u2197"
                    ToolTip.visible: hovered
                    ToolTip.text: "Open the full-window API explorer in your browser"
                    onClicked: page.model.openInBrowser()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.minimumHeight: 520
                Accessible.role: Accessible.Section
                Accessible.name: "API explorer"
                radius: 12
                clip: true
                color: Colors.surface
                border.color: Colors.border
                border.width: 0.5
                Loader {
                    anchors.fill: parent
                    anchors.margins: 1
                    active: LocalAPI.explorerAvailable && !page.model.portInUse
                    source: active ? LocalAPI.explorerView : ""
                    onLoaded: {
                        item.url = Qt.binding(function() { return page.model.explorerURL })
                        item.reloadKey = Qt.binding(function() { return page.model.explorerKey })
                        item.page = page.contentItem
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: !LocalAPI.explorerAvailable && !page.model.portInUse
                    text: "Open the explorer in your browser."
                    color: Colors.textSecondary
                }
            }
        }
    }
}
