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
    // The overlay paints the colour opaque wherever the shape is, so a
    // translucent colour (the palette's secondary and tertiary texts) gives
    // its alpha as the opacity.
    ColorOverlay {
        anchors.fill: shape
        source: shape
        color: Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 1)
        opacity: icon.color.a
        visible: icon.name !== "" && shape.status === Image.Ready
        cached: true
    }
}
