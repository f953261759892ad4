import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A completed meeting's summary: summary.md rendered, or edited in place
// (saved after a pause in typing and on Done); else the stored summary.
ColumnLayout {
    id: summary
    property QtObject tab: null
    readonly property string state_: tab ? tab.state : "loading"

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }
    function sectionColor(name) {
        return name === "accent" ? Colors.accent : name === "orange" ? Colors.systemOrange
             : name === "purple" ? "#AF52DE" : "#FF2D55"
    }

    spacing: 0

    Text {
        visible: summary.tab !== null && summary.tab.notice !== ""
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: summary.tab ? summary.tab.notice : ""
        font.pointSize: 11
        color: Colors.systemOrange
        wrapMode: Text.Wrap
    }

    RowLayout {
        visible: summary.state_ === "markdown"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        Item { Layout.fillWidth: true }
        Rectangle {
            readonly property bool editing: summary.tab !== null && summary.tab.isEditing
            implicitWidth: editLabel.implicitWidth + 16
            implicitHeight: editLabel.implicitHeight + 8
            radius: 5
            color: editing ? summary.tint(Colors.accent, 0.08) : Colors.surfaceElevated
            Accessible.role: Accessible.Button
            Accessible.name: editing ? "Done" : "Edit"
            Accessible.onPressAction: summary.tab.toggleEdit()
            Text {
                id: editLabel
                anchors.centerIn: parent
                text: parent.editing ? "\u2713 Done" : "\u270E Edit"
                font.pointSize: 11
                font.weight: Font.Medium
                color: parent.editing ? Colors.accent : Colors.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: summary.tab.toggleEdit()
            }
        }
    }

    TextArea {
        visible: summary.state_ === "markdown" && summary.tab.isEditing
        Layout.fillWidth: true
        Layout.leftMargin: -5
        Layout.rightMargin: -5
        wrapMode: TextEdit.Wrap
        font.pointSize: 13
        color: Colors.textPrimary
        background: null
        text: summary.tab ? summary.tab.markdown : ""
        onTextChanged: if (summary.tab && summary.tab.isEditing && text !== summary.tab.markdown) summary.tab.setEditedText(text)
    }

    SelectableMarkdownView {
        visible: summary.state_ === "markdown" && !summary.tab.isEditing
        Layout.fillWidth: true
        markdown: summary.tab ? summary.tab.markdown : ""
        primaryColor: Colors.accent
        skipTitleAndQuotes: true
    }

    Text {
        visible: summary.state_ === "failed"
        text: "Summary file not found"
        font.pointSize: 13
        color: Colors.textTertiary
    }

    BusyIndicator {
        visible: summary.state_ === "loading"
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    RepeatedRows {
        Accessible.name: "Summary sections"
        spacing: 14
        model: summary.state_ === "fallback" ? summary.tab.fallbackSections : []
        delegate: ColumnLayout {
            id: section
            required property var modelData
            spacing: 2
            Accessible.role: Accessible.ListItem
            Accessible.name: section.modelData.heading
            Text {
                text: section.modelData.heading
                font.pointSize: 13
                font.weight: Font.DemiBold
                color: summary.sectionColor(section.modelData.color)
            }
            RepeatedRows {
                Accessible.name: section.modelData.heading
                spacing: 2
                model: section.modelData.items
                delegate: Text {
                    required property string modelData
                    text: "  \u2022  " + modelData
                    font.pointSize: 13
                    color: Colors.textPrimary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Text {
        visible: summary.state_ === "empty"
        text: "No summary yet. Click Summarize to generate one."
        font.pointSize: 13
        color: Colors.textTertiary
    }
}
