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

        RepeatedRows {
            Accessible.name: "Header"
            columns: Math.max(1, table.columns)
            columnSpacing: 14
            verticalItemAlignment: Grid.AlignVCenter
            model: table.header
            delegate: Cell {
                required property var modelData
                markdown: modelData
                font.weight: Font.DemiBold
                color: table.primaryColor
            }
        }
        RepeatedRows {
            Accessible.name: "Rows"
            model: table.rows
            delegate: ColumnLayout {
                id: bodyRow
                required property var modelData
                spacing: 0
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Colors.border
                }
                RepeatedRows {
                    Accessible.name: "Row"
                    columns: Math.max(1, table.columns)
                    columnSpacing: 14
                    verticalItemAlignment: Grid.AlignVCenter
                    model: bodyRow.modelData
                    delegate: Cell {
                        required property var modelData
                        markdown: modelData
                        color: Colors.textPrimary
                    }
                }
            }
        }
    }
}
