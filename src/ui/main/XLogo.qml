import QtQuick
import QtQuick.Shapes

// The X logo, drawn from its outline in a 24-unit design square and filled
// with the even-odd rule.
Shape {
    id: logo
    property real size: 13
    property color tint: Colors.textTertiary
    readonly property real s: size / 24

    width: size
    height: size
    ShapePath {
        fillColor: logo.tint
        fillRule: ShapePath.OddEvenFill
        strokeWidth: -1
        scale: Qt.size(logo.s, logo.s)
        PathPolyline {
            path: [Qt.point(18.244, 2.25), Qt.point(21.552, 2.25), Qt.point(14.325, 10.51), Qt.point(22.827, 21.75),
                   Qt.point(16.17, 21.75), Qt.point(10.956, 14.933), Qt.point(4.99, 21.75), Qt.point(1.68, 21.75),
                   Qt.point(9.41, 12.915), Qt.point(1.254, 2.25), Qt.point(8.08, 2.25), Qt.point(12.793, 8.481),
                   Qt.point(18.244, 2.25)]
        }
        PathPolyline {
            path: [Qt.point(17.083, 19.77), Qt.point(18.916, 19.77), Qt.point(7.084, 4.126), Qt.point(5.117, 4.126),
                   Qt.point(17.083, 19.77)]
        }
    }
}
