import QtQuick
import QtWebEngine

// The API reference page in a web view. It loads once, and again only when
// its address or the token changes (the key holds both), so other redraws
// of the page leave it alone.
Item {
    id: explorer
    objectName: "apiExplorer"
    property url url
    property string reloadKey
    property string loadedKey: ""

    function update() {
        if (explorer.url.toString() === "" || explorer.reloadKey === explorer.loadedKey)
            return
        explorer.loadedKey = explorer.reloadKey
        web.url = explorer.url
    }
    onReloadKeyChanged: update()
    onUrlChanged: update()

    WebEngineView {
        id: web
        objectName: "apiExplorerWeb"
        anchors.fill: parent
    }
}
