import QtQuick
import QtQuick.Shapes

// A rounded frame drawn with a thin dashed line just inside its edge.
Shape {
    id: frame
    property real radius: 10
    property color color: Colors.borderLight
    readonly property real inset: 0.5

    ShapePath {
        strokeColor: frame.color
        strokeWidth: 1
        fillColor: "transparent"
        strokeStyle: ShapePath.DashLine
        dashPattern: [4, 4]
        startX: frame.radius; startY: frame.inset
        PathLine { x: frame.width - frame.radius; y: frame.inset }
        PathArc { x: frame.width - frame.inset; y: frame.radius; radiusX: frame.radius - frame.inset; radiusY: frame.radius - frame.inset }
        PathLine { x: frame.width - frame.inset; y: frame.height - frame.radius }
        PathArc { x: frame.width - frame.radius; y: frame.height - frame.inset; radiusX: frame.radius - frame.inset; radiusY: frame.radius - frame.inset }
        PathLine { x: frame.radius; y: frame.height - frame.inset }
        PathArc { x: frame.inset; y: frame.height - frame.radius; radiusX: frame.radius - frame.inset; radiusY: frame.radius - frame.inset }
        PathLine { x: frame.inset; y: frame.radius }
        PathArc { x: frame.radius; y: frame.inset; radiusX: frame.radius - frame.inset; radiusY: frame.radius - frame.inset }
    }
}
