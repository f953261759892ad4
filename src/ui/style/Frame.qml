import QtQuick
import QtQuick.Templates as T

// A bordered group on the raised surface.
T.Frame {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 12
    background: Rectangle {
        radius: 12
        color: WendleTheme.colors.surfaceElevated
        border.width: 0.5
        border.color: WendleTheme.colors.border
    }
}
