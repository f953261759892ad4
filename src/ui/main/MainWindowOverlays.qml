import QtQuick
import QtQuick.Controls

// What lies over the pages: the command palette, "What's New" and the review
// prompt as sheets, each presented while its flag is raised, and the update
// toast in the bottom-trailing corner. Every presentation of a sheet starts
// from a fresh model.
Item {
    id: overlays
    readonly property var sheets: Navigation.sheets
    readonly property bool hasSupport: typeof Support !== "undefined"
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
        if (sheets.commandPaletteOpen !== palette.visible)
            sheets.commandPaletteOpen ? palette.open() : palette.close()
        if (sheets.whatsNewOpen && !whatsNew.visible) {
            // No release notes for this version: nothing to present.
            whatsNew.model = hasSupport ? Support.newWhatsNew(whatsNew) : null
            if (whatsNew.model) whatsNew.open()
        } else if (!sheets.whatsNewOpen && whatsNew.visible) {
            whatsNew.close()
        }
        if (sheets.reviewPromptOpen && !review.visible && hasSupport) {
            review.model = Support.newReviewPrompt(review)
            review.open()
        } else if (!sheets.reviewPromptOpen && review.visible) {
            review.close()
        }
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
        id: whatsNew
        property QtObject model: null
        anchors.centerIn: parent
        padding: 0
        modal: true
        // Escape closes a sheet, as it does the command palette.
        focus: true
        onClosed: {
            model = null
            if (overlays.hasSupport) Support.whatsNewDismissed()
        }
        contentItem: WhatsNewSheet { model: whatsNew.model }
    }

    Popup {
        id: review
        property QtObject model: null
        anchors.centerIn: parent
        padding: 0
        modal: true
        focus: true
        onClosed: {
            model = null
            if (overlays.hasSupport) Support.reviewSheetDismissed()
        }
        contentItem: ReviewPromptSheet { model: review.model }
    }

    UpdateToast {
        id: toast
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: implicitWidth
        model: overlays.hasSupport ? Support.updateToast : null
        // It comes in from the bottom edge, fading in.
        transform: Translate { id: toastShift }
        onVisibleChanged: if (visible) toastEntry.restart()
        ParallelAnimation {
            id: toastEntry
            NumberAnimation { target: toastShift; property: "y"; from: 40; to: 0; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: toast; property: "opacity"; from: 0; to: 1; duration: 350 }
        }
    }
}
