import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// Three kinds of push button: "primary" (the theme's gradient, white label;
// also what `highlighted` asks for), "secondary" (a raised surface with a
// hairline border, the default) and "destructive" (red). `flat` drops the
// surface and keeps the label, tinted by the kind.
T.Button {
    id: control
    readonly property bool wendleStyled: true
    property string variant: highlighted ? "primary" : "secondary"
    readonly property color labelColor: !enabled ? WendleTheme.colors.textTertiary
        : variant === "primary" ? (flat ? WendleTheme.colors.accent : "white")
        : variant === "destructive" ? (flat ? WendleTheme.colors.systemRed : "white")
        : flat ? WendleTheme.colors.textSecondary : WendleTheme.colors.textPrimary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 6
    horizontalPadding: flat ? 8 : 14
    spacing: 6
    font.weight: Font.Medium
    icon.width: 14
    icon.height: 14
    icon.color: labelColor

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.labelColor
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 30
        radius: 8
        visible: !control.flat || control.down || control.hovered || control.visualFocus
        opacity: control.enabled ? 1 : 0.5
        border.width: control.visualFocus ? 1.5 : (control.variant === "secondary" && !control.flat ? 0.5 : 0)
        border.color: control.visualFocus ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
        color: control.flat ? (control.down ? WendleTheme.colors.controlPressed : WendleTheme.colors.hoverFill)
             : control.variant === "primary" ? Qt.darker(WendleTheme.colors.accent, control.down ? 1.25 : control.hovered ? 1.1 : 1)
             : control.variant === "destructive" ? Qt.darker(WendleTheme.colors.systemRed, control.down ? 1.25 : control.hovered ? 1.1 : 1)
             : control.down ? WendleTheme.colors.controlPressed : control.hovered ? WendleTheme.colors.controlHover : WendleTheme.colors.surfaceElevated
        gradient: control.variant === "primary" && !control.flat && control.enabled ? accentGradient : null
        Gradient {
            id: accentGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.darker(WendleTheme.colors.accent, control.down ? 1.25 : control.hovered ? 1.1 : 1) }
            GradientStop { position: 1; color: Qt.darker(WendleTheme.colors.accentSecondary, control.down ? 1.25 : control.hovered ? 1.1 : 1) }
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
