import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The command palette: a search field, the results in sections, and a footer
// with key hints and the count. The host shows it while the central state's
// showCommandPalette is set and makes a new one for every opening.
Rectangle {
    id: sheet
    property QtObject model: CommandPalette.createModel(sheet)

    implicitWidth: 640
    implicitHeight: Math.min(520, column.implicitHeight)
    color: Colors.surfaceElevated
    Accessible.role: Accessible.Dialog
    Accessible.name: "Command palette"

    Component.onCompleted: {
        searchField.forceActiveFocus()
        if (model)
            model.shown()
    }

    // A key cap and what the key does. Arrows and Return are drawn as the
    // app's icons: the monospace face a desktop resolves to may lack them
    // (Noto Sans Mono has no U+21B5), and a missing glyph is a blank box.
    component KeyHint: Row {
        property string symbol: ""
        property var icons: []
        property string keyName: symbol
        property string label: ""
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: keyName + ": " + label
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: cap.implicitWidth + 8
            height: capText.implicitHeight + 2
            radius: 4
            color: Colors.surfaceElevated
            border.color: Colors.border
            border.width: 0.5
            Row {
                id: cap
                anchors.centerIn: parent
                spacing: 1
                Text {
                    id: capText
                    visible: symbol !== ""
                    text: symbol !== "" ? symbol : " "
                    font.pointSize: 9
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: Colors.textSecondary
                }
                Repeater {
                    model: icons
                    delegate: SymbolIcon {
                        required property string modelData
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData
                        size: 9
                        color: Colors.textSecondary
                    }
                }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: label
            font.pointSize: 9
            color: Colors.textTertiary
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            SymbolIcon {
                name: "magnifyingglass"
                size: 14
                color: Colors.textTertiary
            }
            TextField {
                id: searchField
                Layout.fillWidth: true
                placeholderText: "Search transcriptions, notes, meetings, files…"
                font.pointSize: 15
                background: null
                text: sheet.model ? sheet.model.query : ""
                onTextEdited: sheet.model.query = text
                onAccepted: sheet.model.activateSelected()
                Keys.onUpPressed: sheet.model.moveSelection(-1)
                Keys.onDownPressed: sheet.model.moveSelection(1)
                Keys.onEscapePressed: sheet.model.close()
                Accessible.name: "Search"
            }
            ToolButton {
                visible: searchField.text.length > 0
                text: "\u2715"
                onClicked: sheet.model.query = ""
                Accessible.name: "Clear search"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.border }

        ListView {
            id: results
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(420, Math.max(contentHeight, emptyState.implicitHeight))
            clip: true
            spacing: 2
            model: sheet.model ? sheet.model.sections : []
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Column {
                id: section
                required property var modelData
                width: results.width
                spacing: 2
                Text {
                    leftPadding: 14
                    topPadding: 6
                    text: section.modelData.title
                    font.pointSize: 9
                    font.bold: true
                    font.letterSpacing: 0.8
                    color: Colors.textTertiary
                }
                Repeater {
                    model: section.modelData.rows
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool selected: sheet.model && sheet.model.selectedId === modelData.id
                        x: 6
                        width: section.width - 12
                        height: rowContent.implicitHeight + 12
                        radius: 8
                        color: selected ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.14) : "transparent"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        // Keeps the highlighted row centred in the list.
                        onSelectedChanged: {
                            if (!selected)
                                return
                            const y = mapToItem(results.contentItem, 0, 0).y
                            const centred = y - (results.height - height) / 2
                            results.contentY = Math.max(0, Math.min(centred, results.contentHeight - results.height))
                        }

                        RowLayout {
                            id: rowContent
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pointSize: 12
                                    font.weight: Font.DemiBold
                                    color: Colors.textPrimary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: row.modelData.snippet
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pointSize: 10
                                    color: Colors.textSecondary
                                }
                            }
                            Rectangle {
                                implicitWidth: badge.implicitWidth + 10
                                implicitHeight: badge.implicitHeight + 4
                                radius: height / 2
                                color: Colors.surface
                                Text {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: row.modelData.badge
                                    font.pointSize: 9
                                    font.weight: Font.DemiBold
                                    font.letterSpacing: 0.4
                                    color: Colors.textTertiary
                                }
                            }
                        }
                        TapHandler { onTapped: sheet.model.activate(row.modelData.id) }
                    }
                }
            }

            ColumnLayout {
                id: emptyState
                anchors.centerIn: parent
                visible: sheet.model !== null && sheet.model.resultCount === 0
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 40
                    name: sheet.model && sheet.model.emptyIcon === "command" ? "command" : "magnifyingglass"
                    size: 22
                    opacity: 0.6
                    color: Colors.textTertiary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 40
                    text: sheet.model ? sheet.model.emptyText : ""
                    font.pointSize: 12
                    color: Colors.textSecondary
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Colors.border }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 16
            color: Colors.surface
            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 12
                KeyHint { icons: ["arrow.up", "arrow.down"]; keyName: "Up and Down"; label: "Navigate" }
                KeyHint { icons: ["return"]; keyName: "Return"; label: "Open" }
                KeyHint { symbol: "esc"; label: "Close" }
                Item { Layout.fillWidth: true }
                Text {
                    text: sheet.model ? sheet.model.countText : ""
                    font.pointSize: 9
                    color: Colors.textTertiary
                }
            }
        }
    }
}
