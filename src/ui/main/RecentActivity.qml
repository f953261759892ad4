import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The five latest dictations, collapsible, with a way to the full history.
ColumnLayout {
    id: section
    property var viewModel: null
    readonly property bool collapsed: viewModel ? viewModel.historyCollapsed : false
    readonly property bool empty: viewModel ? viewModel.historyEmpty : true
    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        AbstractButton {
            id: collapse
            Accessible.role: Accessible.Button
            Accessible.name: "Recent Activity"
            Accessible.description: section.collapsed ? "collapsed" : "expanded"
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevronRight"
                    size: 9
                    rotation: section.collapsed ? 0 : 90
                    color: Colors.textTertiary
                }
                Text {
                    text: "RECENT ACTIVITY"
                    font.pixelSize: 10
                    font.bold: true
                    font.letterSpacing: 0.8
                    color: Colors.textTertiary
                }
            }
            onClicked: if (section.viewModel) section.viewModel.toggleHistoryCollapsed()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            visible: !section.empty && !section.collapsed
            Accessible.role: Accessible.Button
            Accessible.name: "View all"
            contentItem: Text { text: "View all"; font.pixelSize: 11; font.weight: Font.Medium; color: Colors.accent }
            onClicked: section.viewModel.viewAllHistory()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: !section.collapsed && section.empty
        implicitHeight: emptyColumn.implicitHeight + 56
        radius: 14
        color: Colors.surfaceElevated
        border.width: 0.5
        border.color: Colors.border
        Column {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "waveform"; size: 24; color: Colors.textTertiary; opacity: 0.25 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No dictations yet"; font.pixelSize: 13; font.weight: Font.Medium; color: Colors.textTertiary }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: section.viewModel ? section.viewModel.emptyHint : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 11
                color: Colors.textTertiary
                opacity: 0.5
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: !section.collapsed && !section.empty
        implicitHeight: rows.implicitHeight
        radius: 14
        color: Colors.border
        clip: true
        Column {
            id: rows
            width: parent.width
            spacing: 1
            Repeater {
                model: section.viewModel ? section.viewModel.recentRows : []
                delegate: Rectangle {
                    required property var modelData
                    width: rows.width
                    height: 44
                    color: Colors.surfaceElevated
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.text + ", " + modelData.age
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 10
                        Rectangle {
                            implicitWidth: 24
                            implicitHeight: 24
                            radius: 12
                            color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.08)
                            SymbolIcon { anchors.centerIn: parent; name: "mic"; size: 10; color: Colors.accent; opacity: 0.8 }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            color: Colors.textPrimary
                        }
                        Text {
                            text: modelData.age
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Colors.textTertiary
                        }
                    }
                }
            }
        }
    }
}
