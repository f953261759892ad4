import QtQuick
import QtQuick.Templates as T

// Body text in the primary text colour.
T.Label {
    readonly property bool wendleStyled: true
    color: enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
    linkColor: WendleTheme.colors.accent
}
