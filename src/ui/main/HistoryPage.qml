import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Every dictation in day groups, newest day first, three groups at a time:
// copy a text, play a retained clip, transcribe it again with another model.
Rectangle {
    id: page
    color: Colors.bg
    property string title: ""
    property var viewModel: Navigation.views.createHistory(page)
    readonly property var rows: viewModel ? viewModel.rows : null

    ListView {
        id: list
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        clip: true
        spacing: 4
        model: page.rows
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: "History"
        Accessible.description: page.rows
                                ? Math.min(page.rows.visibleGroupCount, page.rows.groupCount) + " of " + page.rows.groupCount + " days shown"
                                : ""

        header: Column {
            width: list.width
            topPadding: 48
            bottomPadding: 20
            spacing: 24
            Text {
                text: "History"
                font.pixelSize: 28
                font.bold: true
                color: Colors.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            // The empty state.
            Column {
                visible: page.rows ? page.rows.isEmpty : true
                width: parent.width
                topPadding: 36
                spacing: 14
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    radius: 32
                    color: Colors.surfaceElevated
                    SymbolIcon { anchors.centerIn: parent; name: "waveform"; size: 24; color: Colors.textTertiary; opacity: 0.5 }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No transcriptions yet"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Colors.textSecondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.25
                    text: page.viewModel ? page.viewModel.emptyHint : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: 12
                    color: Colors.textTertiary
                }
            }
        }

        // More groups whenever the end comes into view, and at once while the
        // shown groups do not fill the page.
        onAtYEndChanged: if (atYEnd && page.rows && page.rows.hasMore) page.rows.loadMore()
        onContentHeightChanged: if (contentHeight < height && page.rows && page.rows.hasMore) Qt.callLater(page.rows.loadMore)

        delegate: Loader {
            required property string kind
            required property string label
            required property string entryId
            required property string text
            required property string metadata
            required property string time
            required property bool hasAudio
            required property bool failed
            width: list.width
            sourceComponent: kind === "header" ? headerRow : entryRow
        }
    }

    Component {
        id: headerRow
        Text {
            leftPadding: 4
            topPadding: 16
            bottomPadding: 4
            text: parent ? parent.label : ""
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 0.8
            color: Colors.textTertiary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Component {
        id: entryRow
        HistoryRow {
            viewModel: page.viewModel
            entryId: parent ? parent.entryId : ""
            text: parent ? parent.text : ""
            metadata: parent ? parent.metadata : ""
            time: parent ? parent.time : ""
            hasAudio: parent ? parent.hasAudio : false
            failed: parent ? parent.failed : false
        }
    }
}
