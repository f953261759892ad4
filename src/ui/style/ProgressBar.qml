import QtQuick
import QtQuick.Templates as T

// A slim rounded track filled with the theme colour; a sliding segment while
// the amount is unknown.
T.ProgressBar {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 160
        implicitHeight: 6
        clip: true
        Rectangle {
            width: control.indeterminate ? parent.width * 0.3 : control.position * parent.width
            height: parent.height
            radius: 3
            color: WendleTheme.colors.accent
            XAnimator on x {
                running: control.indeterminate && control.visible
                from: -control.width * 0.3
                to: control.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 6
        radius: 3
        color: WendleTheme.colors.controlTrack
    }
}
