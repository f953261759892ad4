import QtQuick
import Qt5Compat.GraphicalEffects

// One of the style's shipped SVG icons by file name (without ".svg"), drawn
// at `size` and tinted with `color`: the files are single-colour shapes, so
// the tint replaces their colour and keeps their coverage.
Item {
    id: icon
    property string name: ""
    property real size: 16
    property color color: WendleTheme.colors.textPrimary

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: shape
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        source: icon.name ? Qt.resolvedUrl("icons/" + icon.name + ".svg") : ""
        sourceSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))
        smooth: true
        mipmap: true
        visible: false
    }
    ColorOverlay {
        anchors.fill: shape
        source: shape
        color: icon.color
        visible: icon.name !== "" && shape.status === Image.Ready
        cached: true
    }
}
