import QtQuick
import QtQuick.Templates as T

// A clickable area that the view draws itself; the style adds the pointer.
T.AbstractButton {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
