import QtQuick
import QtQuick.Templates as T

// The buttons of a sheet, trailing; the accepting one is the primary button,
// a destructive one is red.
T.DialogButtonBox {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            (control.count === 1 ? implicitContentWidth * 2 : implicitContentWidth) + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    spacing: 8
    padding: 16
    topPadding: 4
    alignment: Qt.AlignRight

    delegate: Button {
        variant: T.DialogButtonBox.buttonRole === T.DialogButtonBox.AcceptRole
                 || T.DialogButtonBox.buttonRole === T.DialogButtonBox.YesRole ? "primary"
               : T.DialogButtonBox.buttonRole === T.DialogButtonBox.DestructiveRole ? "destructive" : "secondary"
    }
    contentItem: ListView {
        implicitWidth: contentWidth
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }
    background: Item {}
}
