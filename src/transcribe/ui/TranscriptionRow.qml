import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of the transcriptions list, with the header of its section above
// it when it opens one, and its menu of re-runs and removal.
ColumnLayout {
    id: row
    property QtObject pageModel: null
    property string entryId: ""
    property string section: ""
    property bool opensSection: false
    property string name: ""
    property bool isLink: false
    property string duration: ""
    property string badgeText: ""
    property string badgeTone: "tertiary"
    property bool badgeSpinner: false
    property bool selected: false
    property bool canReanalyze: false
    property bool canRetranscribe: false

    readonly property color badgeColor: badgeTone === "orange" ? Colors.systemOrange
                                       : badgeTone === "blue" ? Colors.systemBlue
                                       : badgeTone === "green" ? Colors.systemGreen
                                       : badgeTone === "red" ? Colors.systemRed : Colors.textTertiary
    spacing: 2

    Text {
        visible: row.opensSection
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.topMargin: 10
        Layout.bottomMargin: 4
        text: row.section.toUpperCase()
        textFormat: Text.PlainText
        font.pointSize: 10
        font.bold: true
        font.letterSpacing: 1
        color: Colors.textTertiary
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 14
        radius: 7
        color: row.selected ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.07) : "transparent"
        border.width: row.selected ? 0.5 : 0
        border.color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.09)
        Accessible.role: Accessible.ListItem
        Accessible.name: row.name
        Accessible.description: row.badgeText

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8
            SymbolIcon {
                Layout.preferredWidth: 14
                name: row.isLink ? "link" : "doc.text"
                size: 12
                color: row.selected ? Colors.accent : Colors.textTertiary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pointSize: 12
                    font.weight: row.selected ? Font.DemiBold : Font.Normal
                    color: row.selected ? Colors.textPrimary : Colors.textSecondary
                }
                RowLayout {
                    spacing: 6
                    Text {
                        text: row.duration
                        font.pointSize: 10
                        color: Colors.textTertiary
                    }
                    RowLayout {
                        spacing: 3
                        BusyIndicator {
                            visible: row.badgeSpinner
                            running: visible
                            implicitWidth: 12
                            implicitHeight: 12
                        }
                        Text {
                            text: row.badgeText
                            font.family: "monospace"
                            font.pointSize: 10
                            color: row.badgeTone === "tertiary" ? row.badgeColor : Colors.textTint(row.badgeColor)
                        }
                    }
                }
            }
        }

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: row.pageModel.select(row.entryId)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: rowMenu.popup()
        }

        Menu {
            id: rowMenu
            Menu {
                title: "Re-analyze as..."
                enabled: row.canReanalyze
                MenuItem { text: "General Summary"; onTriggered: row.pageModel.reanalyze(row.entryId, "general") }
                MenuItem { text: "Podcast Analysis"; onTriggered: row.pageModel.reanalyze(row.entryId, "podcast") }
            }
            MenuSeparator {}
            MenuItem {
                text: "Re-transcribe"
                enabled: row.canRetranscribe
                onTriggered: row.pageModel.retranscribe(row.entryId, "")
            }
            Menu {
                title: "Re-transcribe as..."
                enabled: row.canRetranscribe
                MenuItem { text: "Transcript Only"; onTriggered: row.pageModel.retranscribe(row.entryId, "none") }
                MenuItem { text: "General Summary"; onTriggered: row.pageModel.retranscribe(row.entryId, "general") }
                MenuItem { text: "Podcast Analysis"; onTriggered: row.pageModel.retranscribe(row.entryId, "podcast") }
            }
            MenuSeparator {}
            MenuItem {
                text: "Remove"
                onTriggered: row.pageModel.remove(row.entryId)
            }
        }
    }
}
