import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The notes page: the list with its search on the left, the open note's
// editor with the template strip and the template output on the right.
Item {
    id: page
    property QtObject model: Notes.createPageModel(page)

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }
    // The templates' emoji, drawn as the app's own symbols: the app's font
    // has no colour emoji.
    readonly property var templateSymbols: ({
        "professionalEmail": "envelope", "casualMessage": "bubble.left", "meetingNotes": "list.clipboard",
        "bulletSummary": "list.bullet", "todoList": "checklist", "blogPost": "newspaper",
        "socialPost": "megaphone", "reply": "arrowshape.turn.up.left"
    })

    Component.onCompleted: model.pageShown()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // ---- list column: in a small window it gives way, down to 180,
        // so the open note keeps room for its title.
        Rectangle {
            Layout.preferredWidth: Math.max(180, Math.min(220, page.width - 520))
            Layout.fillHeight: true
            color: page.tint(Colors.textPrimary, 0.02)

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Layout.topMargin: 28
                    Layout.bottomMargin: 10
                    Text {
                        text: "Notes"
                        font.pointSize: 14
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    Rectangle {
                        implicitWidth: 24
                        implicitHeight: 24
                        radius: 6
                        color: page.tint(Colors.accent, 0.15)
                        Accessible.role: Accessible.Button
                        Accessible.name: "New note"
                        Text {
                            anchors.centerIn: parent
                            text: "+"
                            font.pointSize: 12
                            font.weight: Font.DemiBold
                            color: Colors.accent
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.model.newNote()
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 8
                    implicitHeight: search.implicitHeight + 10
                    radius: 6
                    color: page.tint(Colors.textPrimary, 0.05)
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 6
                        SymbolIcon {
                            name: "magnifyingglass"
                            size: 12
                            color: Colors.textTertiary
                        }
                        TextField {
                            id: search
                            Layout.fillWidth: true
                            placeholderText: "Search notes..."
                            font.pointSize: 12
                            color: Colors.textSecondary
                            background: null
                            text: page.model.searchText
                            onTextEdited: page.model.searchText = text
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: page.tint(Colors.border, 0.3)
                }

                ListView {
                    id: list
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: page.model.notes
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    delegate: Rectangle {
                        id: row
                        required property string noteId
                        required property string title
                        required property string subtitle
                        required property bool selected
                        width: ListView.view.width
                        implicitHeight: rowText.implicitHeight + 16
                        color: selected ? page.tint(Colors.accent, 0.12) : "transparent"

                        Rectangle {
                            visible: row.selected
                            width: 3
                            height: parent.height
                            color: Colors.accent
                        }
                        ColumnLayout {
                            id: rowText
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 3
                            Text {
                                Layout.fillWidth: true
                                text: row.title
                                elide: Text.ElideRight
                                font.pointSize: 12
                                font.weight: Font.Medium
                                color: row.selected ? Colors.textPrimary : Colors.textSecondary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.subtitle
                                elide: Text.ElideRight
                                font.pointSize: 11
                                color: Colors.textTertiary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: (mouse) => {
                                if (mouse.button === Qt.RightButton)
                                    rowMenu.popup()
                                else
                                    page.model.selectNote(row.noteId)
                            }
                        }
                        Menu {
                            id: rowMenu
                            MenuItem {
                                text: "Delete Note"
                                onTriggered: page.model.requestDelete(row.noteId)
                            }
                        }
                    }
                }
            }
        }

        // ---- detail panel
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: !page.model.hasActiveNote
                spacing: 16
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "note.text"
                    size: 52
                    opacity: 0.5
                    color: Colors.textTertiary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Create your first note"
                    font.pointSize: 16
                    font.weight: Font.Medium
                    color: Colors.textSecondary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Press + or use your hotkey to start recording"
                    font.pointSize: 13
                    color: Colors.textTertiary
                }
            }

            ColumnLayout {
                anchors.fill: parent
                visible: page.model.hasActiveNote
                spacing: 0

                // header
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    TextField {
                        id: titleField
                        Layout.fillWidth: true
                        placeholderText: "Note title"
                        font.pointSize: 15
                        font.weight: Font.DemiBold
                        // Unfocused, the title is drawn by the elided line
                        // over the field, which ends a long one in "…"
                        // rather than cutting it mid-letter at the edge.
                        color: activeFocus ? Colors.textPrimary : "transparent"
                        background: null
                        // Unfocused, a title longer than the field shows its
                        // start; a field that follows the cursor would show
                        // wherever the last edit or resize left it.
                        autoScroll: activeFocus
                        text: page.model.editingTitle
                        onTextEdited: page.model.editingTitle = text

                        Text {
                            objectName: "noteTitleShown"
                            x: titleField.leftPadding
                            y: titleField.topPadding
                            width: titleField.width - titleField.leftPadding - titleField.rightPadding
                            height: titleField.height - titleField.topPadding - titleField.bottomPadding
                            visible: !titleField.activeFocus
                            text: titleField.text
                            textFormat: Text.PlainText
                            font: titleField.font
                            color: Colors.textPrimary
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Text {
                            text: page.model.wordCountText
                            font.pointSize: 11
                            color: Colors.textTertiary
                        }
                        Text {
                            visible: page.model.durationText !== ""
                            text: "\u00B7 " + page.model.durationText
                            font.pointSize: 11
                            color: Colors.textTertiary
                        }
                        TTSPlayButton {
                            viewModel: null
                            playing: page.model.readAloudPlaying
                            isContentEmpty: page.model.editingText === ""
                            onClicked: page.model.readAloud()
                        }
                        Rectangle {
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 6
                            color: page.tint(Colors.systemRed, 0.1)
                            Accessible.role: Accessible.Button
                            Accessible.name: "Delete note"
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: "trash"
                                size: 13
                                color: page.tint(Colors.systemRed, 0.7)
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.model.requestDeleteActive()
                            }
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.tint(Colors.border, 0.3) }

                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    TextArea {
                        wrapMode: TextEdit.Wrap
                        font.pointSize: 14
                        color: Colors.textPrimary
                        background: null
                        text: page.model.editingText
                        onTextChanged: if (text !== page.model.editingText) page.model.editingText = text
                    }
                }

                // status bar
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: status.implicitHeight + 16
                    color: page.tint(Colors.textPrimary, 0.02)
                    RowLayout {
                        id: status
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 8
                        Item {
                            implicitWidth: 18
                            implicitHeight: 18
                            Rectangle {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                radius: 9
                                visible: page.model.isRecording
                                color: page.tint(Colors.systemRed, 0.3)
                                SequentialAnimation on scale {
                                    running: page.model.isRecording
                                    loops: Animation.Infinite
                                    NumberAnimation { from: 1.0; to: 1.5; duration: 800; easing.type: Easing.InOutQuad }
                                    NumberAnimation { from: 1.5; to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
                                }
                            }
                            Rectangle {
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                color: page.model.isRecording ? Colors.systemRed : page.tint(Colors.systemRed, 0.3)
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: page.model.dictationHint
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pointSize: 12
                            color: Colors.textTertiary
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.tint(Colors.border, 0.3) }

                // template strip
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: strip.implicitHeight + 16
                    color: page.tint(Colors.textPrimary, 0.02)
                    ColumnLayout {
                        id: strip
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 6
                        Text {
                            text: "TRANSFORM"
                            font.pointSize: 10
                            font.weight: Font.Medium
                            font.letterSpacing: 0.5
                            color: Colors.textTertiary
                        }
                        // The pills wrap onto a second line in a narrow
                        // window rather than run out of view.
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            Repeater {
                                model: page.model.templates
                                delegate: Rectangle {
                                    id: pill
                                    required property var modelData
                                    implicitWidth: pillRow.implicitWidth + 20
                                    implicitHeight: pillRow.implicitHeight + 10
                                    radius: height / 2
                                    opacity: modelData.enabled ? 1.0 : 0.4
                                    color: modelData.selected ? page.tint(Colors.accent, 0.25)
                                         : modelData.hasResult ? page.tint(Colors.accent, 0.08)
                                         : page.tint(Colors.textPrimary, 0.05)
                                    border.width: modelData.hasResult && !modelData.selected ? 1 : 0
                                    border.color: page.tint(Colors.textSecondary, 0.3)
                                    Row {
                                        id: pillRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        BusyIndicator {
                                            visible: pill.modelData.running
                                            running: visible
                                            width: 12
                                            height: 12
                                        }
                                        SymbolIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: !pill.modelData.running
                                            name: page.templateSymbols[pill.modelData.id] || ""
                                            size: 13
                                            color: pill.modelData.selected ? Colors.accent : Colors.textSecondary
                                        }
                                        Text {
                                            text: pill.modelData.label
                                            font.pointSize: 12
                                            font.weight: Font.Medium
                                            color: pill.modelData.selected ? Colors.accent : Colors.textSecondary
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        enabled: pill.modelData.enabled
                                        onClicked: page.model.tapTemplate(pill.modelData.id)
                                    }
                                }
                            }
                        }
                        Text {
                            visible: text !== ""
                            Layout.fillWidth: true
                            text: page.model.providerHint
                            wrapMode: Text.Wrap
                            font.pointSize: 11
                            color: Colors.textTertiary
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.tint(Colors.border, 0.3) }

                // template output: 220 high where there is room; in a low
                // window it gives way, down to 120, so the editor keeps
                // room for a few lines.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(120, Math.min(220, page.height - 420))

                    ColumnLayout {
                        anchors.fill: parent
                        visible: page.model.outputKind === "result"
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            spacing: 6
                            SymbolIcon {
                                name: page.templateSymbols[page.model.selectedTemplateId] || ""
                                size: 14
                                color: Colors.accent
                            }
                            Text {
                                text: page.model.resultLabel
                                font.pointSize: 12
                                font.weight: Font.Medium
                                color: Colors.accent
                            }
                            Text { text: "\u00B7"; color: Colors.textTertiary }
                            Text { text: page.model.resultAge; font.pointSize: 11; color: Colors.textTertiary }
                            Item { Layout.fillWidth: true }
                            Button {
                                text: "Copy"
                                font.pointSize: 11
                                onClicked: page.model.copyResult()
                            }
                            Button {
                                text: "Regenerate"
                                font.pointSize: 11
                                enabled: !page.model.isTransforming
                                onClicked: page.model.regenerate()
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.tint(Colors.border, 0.2) }
                        ScrollView {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            TextArea {
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                padding: 16
                                background: null
                                text: page.model.resultText
                                font.pointSize: 13
                                color: Colors.textSecondary
                            }
                        }
                    }

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 16
                        visible: page.model.outputKind === "banner"
                        UserFacingErrorBanner {
                            Layout.fillWidth: true
                            presenter: page.model.errorPresenter
                        }
                        Item { Layout.fillHeight: true }
                    }

                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: page.model.outputKind === "error"
                        spacing: 8
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "\u26A0"
                            font.pointSize: 16
                            color: Colors.systemOrange
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: page.model.transformError
                            font.pointSize: 13
                            color: Colors.textSecondary
                        }
                    }

                    Text {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 32)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: page.model.outputKind === "hint"
                        text: "Select a template above to transform your note"
                        font.pointSize: 13
                        color: Colors.textTertiary
                    }
                }
            }
        }
    }

    // Deleting a note also removes its mirrored copy: ask once.
    Dialog {
        id: confirmDelete
        anchors.centerIn: parent
        modal: true
        visible: page.model.confirmingDelete
        title: "Delete \u201C" + page.model.pendingDeleteTitle + "\u201D?"
        standardButtons: Dialog.Cancel | Dialog.Ok
        Label { text: "The note and its template results are removed here and from your synced folder." }
        onAccepted: page.model.confirmDelete()
        onRejected: page.model.cancelDelete()
    }
}
