import QtQuick
import QtQuick.Templates as T

// A context or pull-down menu on the raised surface.
T.Menu {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 4
    overlap: 1

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        T.ScrollIndicator.vertical: ScrollIndicator {}
    }
    background: PopupSurface {
        implicitWidth: 180
        implicitHeight: 30
    }
    T.Overlay.modal: Rectangle { color: WendleTheme.colors.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
