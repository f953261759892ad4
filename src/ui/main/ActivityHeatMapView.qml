import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The year of activity: total words of the window with arrows to move it,
// month and weekday labels, one cell per day and the legend.
ColumnLayout {
    id: heatMap
    property var viewModel: null
    spacing: 10

    readonly property real cellGap: 3
    readonly property real cellSize: viewModel ? viewModel.cellSize(width) : 8
    readonly property real gridWidth: 52 * cellSize + 51 * cellGap

    function levelColor(level, future) {
        if (future)
            return Qt.rgba(Colors.surfaceLight.r, Colors.surfaceLight.g, Colors.surfaceLight.b, 0.3)
        if (level <= 0)
            return Colors.surfaceLight
        const alpha = [0, 0.25, 0.5, 0.75, 1][Math.min(level, 4)]
        return Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, alpha)
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            textFormat: Text.StyledText
            text: heatMap.viewModel
                  ? "<b>" + heatMap.viewModel.totalText + "</b> " + heatMap.viewModel.totalUnit : ""
            font.pixelSize: 13
            color: Colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: heatMap.viewModel ? heatMap.viewModel.totalText + " " + heatMap.viewModel.totalUnit : ""
        }
        Item { Layout.fillWidth: true }
        Button {
            flat: true
            text: "\u2039"
            enabled: heatMap.viewModel ? heatMap.viewModel.canGoBack : false
            Accessible.name: "Previous year"
            onClicked: heatMap.viewModel.goBack()
        }
        Text {
            Layout.minimumWidth: 150
            horizontalAlignment: Text.AlignHCenter
            text: heatMap.viewModel ? heatMap.viewModel.windowLabel : ""
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Colors.textSecondary
        }
        Button {
            flat: true
            text: "\u203A"
            enabled: heatMap.viewModel ? heatMap.viewModel.canGoForward : false
            Accessible.name: "Next year"
            onClicked: heatMap.viewModel.goForward()
        }
    }

    // As high as the grid at the cell size in use: a height kept for the
    // largest cells leaves an empty band under smaller ones.
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: gridRow.height

        Row {
            id: gridRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4

            Column {
                spacing: heatMap.cellGap
                Item { width: 22; height: 15 }
                Repeater {
                    model: heatMap.viewModel ? heatMap.viewModel.weekdayLabels : []
                    delegate: Text {
                        required property string modelData
                        width: 22
                        height: heatMap.cellSize
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.pixelSize: 9
                        color: Colors.textTertiary
                    }
                }
            }

            // Narrower than the year at its smallest cells, the region shows
            // the latest weeks and cuts the oldest off at its leading edge.
            Item {
                objectName: "heatMapWeeks"
                width: Math.min(heatMap.gridWidth, gridRow.parent.width - 26)
                height: weeks.height
                clip: width < heatMap.gridWidth
                Column {
                    id: weeks
                    x: parent.width - width
                    spacing: 4
                    Item {
                        width: heatMap.gridWidth
                        height: 14
                        Repeater {
                            model: heatMap.viewModel ? heatMap.viewModel.monthLabels : []
                            // Where the region cuts the oldest weeks off, a
                            // month whose label would be cut is not named.
                            delegate: Text {
                                required property var modelData
                                x: modelData.column * (heatMap.cellSize + heatMap.cellGap)
                                objectName: "heatMapMonth"
                                visible: x + weeks.x >= 0
                                text: modelData.label
                                font.pixelSize: 9
                                color: Colors.textTertiary
                            }
                        }
                    }
                    Item {
                        id: grid
                        width: heatMap.gridWidth
                        height: 7 * heatMap.cellSize + 6 * heatMap.cellGap
                        Repeater {
                            id: cells
                            model: heatMap.viewModel ? heatMap.viewModel.cells : []
                            delegate: Rectangle {
                                required property var modelData
                                required property int index
                                objectName: "heatMapCell"
                                x: Math.floor(index / 7) * (heatMap.cellSize + heatMap.cellGap)
                                y: (index % 7) * (heatMap.cellSize + heatMap.cellGap)
                                width: heatMap.cellSize
                                height: heatMap.cellSize
                                radius: 2.5
                                color: heatMap.levelColor(modelData.level, modelData.future)
                            }
                        }
                        // One hover area for the grid rather than one per cell.
                        MouseArea {
                            id: hover
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                            readonly property int cellIndex: {
                                const step = heatMap.cellSize + heatMap.cellGap
                                const col = Math.floor(mouseX / step), row = Math.floor(mouseY / step)
                                return col >= 0 && col < 52 && row >= 0 && row < 7 ? col * 7 + row : -1
                            }
                            readonly property string tip: containsMouse && cellIndex >= 0 && heatMap.viewModel
                                                          ? heatMap.viewModel.cells[cellIndex].tooltip : ""
                            ToolTip.visible: tip.length > 0
                            ToolTip.text: tip
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Item { Layout.fillWidth: true }
        Text { text: "Less"; font.pixelSize: 9; color: Colors.textTertiary }
        Row {
            spacing: 3
            Repeater {
                model: 5
                delegate: Rectangle {
                    required property int index
                    width: 9
                    height: 9
                    radius: 2
                    color: heatMap.levelColor(index, false)
                }
            }
        }
        Text { text: "More"; font.pixelSize: 9; color: Colors.textTertiary }
    }
}
