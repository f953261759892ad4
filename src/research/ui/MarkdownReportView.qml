import QtQuick

// A research report: text blocks through the app's Markdown view, tables as
// grids, stacked in order. A Column, not a layout: on Qt 6.4 a layout whose
// Repeater changes its model while it arranges reads the freed blocks.
Column {
    id: report
    property var blocks: []
    property color primaryColor: Colors.accent
    spacing: 12

    Repeater {
        model: report.blocks
        delegate: Loader {
            required property var modelData
            width: report.width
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
}
