import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What lies over the pages: the command palette, the review prompt and the
// update toast. The toast stands in for its own screen.
Item {
    id: overlays
    readonly property var sheets: Navigation.sheets
    // Popups open only once the view is in a window.
    readonly property var hostWindow: Window.window
    onHostWindowChanged: Qt.callLater(sync)

    Connections {
        target: overlays.sheets
        function onChanged() { overlays.sync() }
    }
    Component.onCompleted: sync()

    function sync() {
        if (!sheets || !hostWindow) return
        if (sheets.commandPaletteOpen !== palette.opened)
            sheets.commandPaletteOpen ? palette.open() : palette.close()
        if (sheets.reviewPromptOpen !== review.opened)
            sheets.reviewPromptOpen ? review.open() : review.close()
    }

    Popup {
        id: palette
        anchors.centerIn: parent
        width: 640
        padding: 0
        modal: true
        onClosed: if (overlays.sheets) overlays.sheets.closeCommandPalette()
        // A new sheet, with a new search, for every opening.
        contentItem: Loader {
            active: palette.opened
            sourceComponent: CommandPaletteSheet {}
        }
    }

    Popup {
        id: review
        property int rating: 0
        anchors.centerIn: parent
        width: 380
        modal: true
        onClosed: if (overlays.sheets) overlays.sheets.reviewPromptDismissed()
        onOpened: { rating = 0; comment.text = "" }
        contentItem: ColumnLayout {
            spacing: 12
            Label { text: "How are we doing?"; font.pixelSize: 16; font.bold: true }
            Row {
                spacing: 4
                Repeater {
                    model: 5
                    delegate: Button {
                        required property int index
                        flat: true
                        text: index < review.rating ? "\u2605" : "\u2606"
                        Accessible.name: (index + 1) + " stars"
                        onClicked: review.rating = index + 1
                    }
                }
            }
            TextArea {
                id: comment
                Layout.fillWidth: true
                placeholderText: "Anything to add? (optional)"
                Accessible.name: "Comment"
                onTextChanged: if (text.length > 500) text = text.substring(0, 500)
            }
            RowLayout {
                Button {
                    text: "Cancel"
                    Accessible.name: text
                    onClicked: overlays.sheets.reviewCancelled()
                }
                Item { Layout.fillWidth: true }
                Button {
                    text: "Submit"
                    enabled: review.rating > 0
                    Accessible.name: text
                    onClicked: overlays.sheets.reviewSubmitted(review.rating, comment.text)
                }
                Button {
                    text: "Close"
                    Accessible.name: text
                    onClicked: overlays.sheets.reviewClosed()
                }
            }
        }
    }

    Rectangle {
        id: toast
        visible: overlays.sheets ? overlays.sheets.updateToastShown : false
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: toastRow.implicitWidth + 28
        height: toastRow.implicitHeight + 20
        radius: 10
        color: Colors.surfaceElevated
        border.width: 0.5
        border.color: Colors.border
        RowLayout {
            id: toastRow
            anchors.centerIn: parent
            spacing: 10
            Label { text: overlays.sheets ? overlays.sheets.updateToastText : ""; Accessible.name: text }
            Button { text: "Install"; Accessible.name: text; onClicked: overlays.sheets.installUpdate() }
            Button { text: "Later"; Accessible.name: text; onClicked: overlays.sheets.dismissUpdate() }
        }
    }
}
