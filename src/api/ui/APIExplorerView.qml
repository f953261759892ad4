import QtQuick
import QtWebEngine

// The API reference page in a web view. It loads once, and again only when
// its address, the token or the appearance changes (the key holds them), so
// other redraws of the page leave it alone.
Item {
    id: explorer
    objectName: "apiExplorer"
    property url url
    property string reloadKey
    property string loadedKey: ""
    // The scrolling page the explorer sits on.
    property Flickable page

    function update() {
        if (explorer.url.toString() === "" || explorer.reloadKey === explorer.loadedKey)
            return
        explorer.loadedKey = explorer.reloadKey
        web.url = explorer.url
    }
    onReloadKeyChanged: update()
    onUrlChanged: update()

    // Whether the reference has no more to show in the wheel's direction.
    function atEdge(down) {
        if (down)
            return web.scrollPosition.y + web.height / web.zoomFactor >= web.contentsSize.height - 1
        return web.scrollPosition.y <= 0
    }

    // Moves the page by `pixels` (down when positive), within its ends.
    function scrollPage(pixels) {
        const last = page.originY + Math.max(0, page.contentHeight - page.height)
        page.contentY = Math.max(page.originY, Math.min(last, page.contentY + pixels))
    }

    WebEngineView {
        id: web
        objectName: "apiExplorerWeb"
        anchors.fill: parent
    }

    // The reference scrolls itself until it reaches its end; the wheel turned
    // on past that end scrolls the page around it, which would otherwise stay
    // where it is for as long as the pointer rests on the reference.
    // Presses and the pointer's shape pass through to the reference.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y
            const onPage = explorer.page !== null && delta !== 0 && explorer.atEdge(delta < 0)
            wheel.accepted = onPage
            if (onPage)
                explorer.scrollPage(wheel.pixelDelta.y !== 0 ? -delta : -delta / 120 * 100)
        }
    }
}
