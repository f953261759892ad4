import QtQuick
import QtQuick.Controls

// Presents the download sheet for a language, modally over the window; it
// closes only through the sheet's own actions. Set `language` to present it.
Popup {
    id: popup
    property string language: ""
    property var sheet: null
    // The sheet closed; the presenter forgets its language.
    signal dismissed()

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose

    onLanguageChanged: {
        sheet = language !== "" ? Settings.createDownloadSheet(language, popup) : null
        if (sheet !== null)
            open()
        else
            close()
    }
    onClosed: {
        sheet = null
        dismissed()
    }

    Connections {
        target: popup.sheet
        function onCloseRequested() { popup.close() }
    }

    contentItem: Loader {
        active: popup.sheet !== null
        sourceComponent: LanguageModelDownloadSheet { sheet: popup.sheet }
    }
}
