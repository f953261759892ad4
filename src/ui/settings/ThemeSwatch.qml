import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// One colour theme: its two colours as a tile running from one to the other,
// with the theme's name under it. The chosen theme's tile has a white ring and
// glows in its first colour; a hovered tile grows a little.
Item {
    id: swatch
    property string title: ""
    property color primary: "#007aff"
    property color secondary: "#5ac8fa"
    property bool selected: false
    readonly property bool hovered: hover.hovered
    signal picked()

    implicitWidth: Math.max(56, themeName.implicitWidth)
    implicitHeight: column.implicitHeight + 6
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: swatch.picked()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        // Tile, ring and glow scale together; the name stays put.
        Item {
            id: tileFrame
            Layout.fillWidth: true
            implicitHeight: 28
            scale: swatch.hovered ? 1.06 : 1.0
            Behavior on scale { ResponseSpring { response: 0.25; dampingFraction: 0.85; epsilon: 0.002 } }

            DropShadow {
                anchors.fill: tile
                source: tile
                visible: swatch.selected
                radius: 8
                samples: 17
                verticalOffset: 2
                color: Qt.rgba(swatch.primary.r, swatch.primary.g, swatch.primary.b, 0.35)
                transparentBorder: true
                cached: true
            }
            Rectangle {
                id: tile
                anchors.fill: parent
                radius: 8
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: swatch.primary }
                    GradientStop { position: 1; color: swatch.secondary }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: swatch.selected ? Qt.rgba(1, 1, 1, 0.8) : "transparent"
            }
        }
        Text {
            id: themeName
            Layout.alignment: Qt.AlignHCenter
            text: swatch.title
            font.pixelSize: 10
            font.weight: swatch.selected ? Font.Bold : Font.Medium
            color: swatch.selected ? Colors.textPrimary : Colors.textTertiary
        }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: swatch.picked() }
}
