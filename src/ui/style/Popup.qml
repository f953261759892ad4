import QtQuick
import QtQuick.Templates as T

// A floating panel on the raised surface; modal ones dim what lies beneath.
T.Popup {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 12
    background: PopupSurface { radius: 12 }
    T.Overlay.modal: Rectangle { color: WendleTheme.colors.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
