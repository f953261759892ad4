import QtQuick
import QtQuick.Layouts

// One pipe table of a report: a header row in the accent colour, then the
// body rows under dividers. Every row has the table's column count, the
// columns share the width equally.
Item {
    id: table
    property var header: []
    property var rows: []
    property int columns: header.length
    property color primaryColor: Colors.accent
    // The columns share a row's width equally. The rows are Rows, not
    // layouts: on Qt 6.4 a layout whose Repeater changes its model while it
    // arranges reads the freed cells.
    function cellWidth(rowWidth) {
        return columns > 0 ? Math.max(0, (rowWidth - 14 * (columns - 1)) / columns) : 0
    }

    implicitHeight: stack.implicitHeight + 8

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Colors.border
    }

    component Cell: TextEdit {
        property string markdown: ""
        topPadding: 6
        bottomPadding: 6
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        text: Research.cellHtml(markdown)
        onLinkActivated: (link) => MarkdownRendering.openLink(link)
        font.pointSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: markdown
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 0

        Row {
            id: headerRow
            Layout.fillWidth: true
            spacing: 14
            Repeater {
                model: table.header
                delegate: Cell {
                    required property var modelData
                    width: table.cellWidth(headerRow.width)
                    y: (headerRow.height - height) / 2
                    markdown: modelData
                    font.weight: Font.DemiBold
                    color: table.primaryColor
                }
            }
        }
        Column {
            id: bodyRows
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: table.rows
                delegate: ColumnLayout {
                    id: bodyRow
                    required property var modelData
                    width: bodyRows.width
                    spacing: 0
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Colors.border
                    }
                    Row {
                        id: bodyCells
                        Layout.fillWidth: true
                        spacing: 14
                        Repeater {
                            model: bodyRow.modelData
                            delegate: Cell {
                                required property var modelData
                                width: table.cellWidth(bodyCells.width)
                                y: (bodyCells.height - height) / 2
                                markdown: modelData
                                color: Colors.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
