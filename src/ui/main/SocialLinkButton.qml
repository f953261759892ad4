import QtQuick
import QtQuick.Controls

// A small square link in the sidebar's footer: the logo of a site, opened
// in the browser; its label is also its tooltip.
AbstractButton {
    id: button
    property url url
    property string label: ""
    // The logo; one with a `tint` is drawn in the button's foreground.
    property Component logo
    readonly property color foreground: hovered ? Colors.textSecondary : Colors.textTertiary

    implicitWidth: 24
    implicitHeight: 24
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: label
    ToolTip.delay: 500

    background: Rectangle {
        radius: 6
        color: button.hovered ? Colors.hoverFill : "transparent"
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    contentItem: Item {
        Loader {
            anchors.centerIn: parent
            sourceComponent: button.logo
            onLoaded: if (item.hasOwnProperty("tint")) item.tint = Qt.binding(() => button.foreground)
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    onClicked: Qt.openUrlExternally(url)
}
