import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Research jobs: start one from a goal, follow the list, read a job's
// report, ask a follow-up or cancel. Polls only while on screen.
Item {
    id: page
    property QtObject model: Research.createPageModel(page)

    // Polls only while on screen: the page shown and its window visible
    // (a window hidden to the tray keeps its page loaded).
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    onOnScreenChanged: if (model) onScreen ? model.pageShown() : model.pageHidden()
    Component.onCompleted: if (model && onScreen) model.pageShown()
    Component.onDestruction: if (model) model.pageHidden()

    // No usable proxy address.
    ColumnLayout {
        anchors.centerIn: parent
        visible: !page.model.available
        spacing: 8
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Research unavailable"
            font.pointSize: 16
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Set a valid proxy URL in Settings to use research jobs."
            font.pointSize: 12
            color: Colors.textSecondary
        }
    }

    RowLayout {
        anchors.fill: parent
        visible: page.model.available
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: 320
            Layout.maximumWidth: 320
            Layout.fillHeight: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 12
                TextField {
                    id: goalField
                    Layout.fillWidth: true
                    placeholderText: "Research goal…"
                    text: page.model.newGoal
                    onTextEdited: page.model.newGoal = text
                    onAccepted: page.model.startJob()
                    Accessible.name: "Research goal"
                }
                Button {
                    text: "Start"
                    onClicked: page.model.startJob()
                    Accessible.name: "Start"
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: text.length > 0
                text: page.model.connectionError
                wrapMode: Text.Wrap
                font.pointSize: 10
                color: Colors.systemOrange
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: text.length > 0
                text: page.model.actionError
                wrapMode: Text.Wrap
                font.pointSize: 10
                color: Colors.systemOrange
            }
            ListView {
                id: jobList
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.model.jobs
                delegate: Rectangle {
                    required property var modelData
                    width: jobList.width
                    implicitHeight: rowColumn.implicitHeight + 12
                    color: modelData.id === page.model.selectedId ? Colors.hoverFill : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.goal

                    ColumnLayout {
                        id: rowColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: modelData.goal
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            font.pointSize: 12
                            color: Colors.textPrimary
                        }
                        RowLayout {
                            spacing: 6
                            ResearchStatusBadge {
                                text: modelData.statusText
                                tone: modelData.statusTone
                            }
                            Text {
                                visible: modelData.costText.length > 0
                                text: modelData.costText
                                font.pointSize: 9
                                color: Colors.textSecondary
                            }
                        }
                    }
                    TapHandler { onTapped: page.model.selectedId = modelData.id }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Colors.border
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                anchors.centerIn: parent
                visible: !page.model.hasDetail
                text: "Select a job"
                font.pointSize: 14
                color: Colors.textSecondary
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                visible: page.model.hasDetail
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: page.model.detail.goal || ""
                        wrapMode: Text.Wrap
                        font.pointSize: 15
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Button {
                        visible: page.model.detail.canCancel === true
                        text: "Cancel"
                        onClicked: page.model.cancelSelected()
                        Accessible.name: "Cancel"
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.model.detail.errorText || ""
                    wrapMode: Text.Wrap
                    font.pointSize: 10
                    color: Colors.systemOrange
                }
                ScrollView {
                    id: reportScroll
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    ColumnLayout {
                        width: reportScroll.availableWidth
                        MarkdownReportView {
                            Layout.fillWidth: true
                            visible: (page.model.detail.placeholder || "").length === 0
                            blocks: page.model.detail.blocks || []
                            primaryColor: page.model.reportColor
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: page.model.detail.placeholder || ""
                            color: Colors.textSecondary
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        Layout.fillWidth: true
                        placeholderText: "Ask a follow-up…"
                        text: page.model.followUpText
                        onTextEdited: page.model.followUpText = text
                        onAccepted: page.model.sendFollowUp()
                        Accessible.name: "Follow-up question"
                    }
                    Button {
                        text: "Send"
                        enabled: page.model.detail.canSend === true
                        onClicked: page.model.sendFollowUp()
                        Accessible.name: "Send"
                    }
                }
            }
        }
    }
}
