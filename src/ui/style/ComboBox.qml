import QtQuick
import QtQuick.Templates as T

// A field-like picker with a chevron; its list opens as a raised menu.
T.ComboBox {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10 + indicator.width + spacing
    spacing: 6

    delegate: ItemDelegate {
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]) : modelData
        highlighted: control.highlightedIndex === index
        checked: control.currentIndex === index
        hoverEnabled: control.hoverEnabled
        font: control.font
    }

    indicator: StyleIcon {
        x: control.mirrored ? control.leftPadding : control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        name: "pan-down-symbolic"
        size: 12
        color: control.enabled ? WendleTheme.colors.textSecondary : WendleTheme.colors.textTertiary
    }

    contentItem: T.TextField {
        readonly property bool wendleStyled: true
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: control.enabled ? WendleTheme.colors.textPrimary : WendleTheme.colors.textTertiary
        selectionColor: WendleTheme.colors.accent
        selectedTextColor: "white"
        verticalAlignment: Text.AlignVCenter
        clip: true
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 30
        radius: 8
        color: control.down ? WendleTheme.colors.controlPressed : control.hovered ? WendleTheme.colors.controlHover : WendleTheme.colors.controlFill
        border.width: control.visualFocus || control.activeFocus && control.editable ? 1.5 : 0.5
        border.color: control.visualFocus || control.activeFocus && control.editable ? WendleTheme.colors.accent : WendleTheme.colors.controlBorder
        opacity: control.enabled ? 1 : 0.5
    }

    popup: T.Popup {
        readonly property bool wendleStyled: true
        y: control.height + 4
        width: Math.max(control.width, 160)
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: PopupSurface {}
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }
}
