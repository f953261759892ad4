import QtQuick
import QtQuick.Templates as T

// A bare control that the view fills in itself.
T.Control {
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
}
