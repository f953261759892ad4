import QtQuick
import QtQuick.Templates as T

// A sheet: a raised panel with its title on top and its buttons at the
// bottom, over a dimmed window.
T.Dialog {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 20
    topPadding: title ? 8 : 20
    // Centred in the window unless the view places it.
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    background: PopupSurface { radius: 14 }
    header: Text {
        text: control.title
        visible: control.title
        elide: Text.ElideRight
        font.pixelSize: 15
        font.bold: true
        color: WendleTheme.colors.textPrimary
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        bottomPadding: 4
    }
    footer: DialogButtonBox {
        visible: count > 0
    }
    T.Overlay.modal: Rectangle { color: WendleTheme.colors.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
