import QtQuick

// A research report: text blocks through the app's Markdown view, tables as
// grids, stacked in order.
RepeatedRows {
    id: report
    property var blocks: []
    property color primaryColor: Colors.accent
    spacing: 12
    Accessible.name: "Report"

    model: report.blocks
    delegate: Loader {
        required property var modelData
        sourceComponent: modelData.kind === "table" ? tableBlock : textBlock

        Component {
            id: textBlock
            SelectableMarkdownView {
                markdown: modelData.text
                primaryColor: report.primaryColor
                skipTitleAndQuotes: false
            }
        }
        Component {
            id: tableBlock
            MarkdownTableView {
                header: modelData.header
                rows: modelData.rows
                columns: modelData.columns
                primaryColor: report.primaryColor
            }
        }
    }
}
