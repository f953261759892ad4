import QtQuick
import QtQuick.Layouts

// The main window's content: the sidebar and the selected page.
Rectangle {
    id: view
    color: Colors.windowBackground

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 200
            color: Colors.sidebar

            Column {
                anchors.fill: parent
                anchors.topMargin: 24
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 2
                Repeater {
                    model: Navigation.pages
                    delegate: Rectangle {
                        required property string modelData
                        readonly property bool selected: Navigation.currentPage === modelData
                        width: parent.width
                        height: 32
                        radius: 6
                        color: selected ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.15)
                                        : "transparent"
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 10
                            text: Navigation.title(parent.modelData)
                            font.pointSize: 13
                            font.weight: parent.selected ? Font.DemiBold : Font.Normal
                            color: parent.selected ? Colors.accent : Colors.textPrimary
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: Navigation.currentPage = parent.modelData
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Text {
                visible: Navigation.currentPage !== "audioStudio"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 28
                text: Navigation.title(Navigation.currentPage)
                font.pointSize: 22
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Loader {
                anchors.fill: parent
                active: Navigation.currentPage === "audioStudio" && typeof AudioStudio !== "undefined"
                sourceComponent: AudioStudioPage { viewModel: AudioStudio }
            }
            TTSPlaybackDock {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.margins: 20
                viewModel: typeof TTSDock !== "undefined" ? TTSDock : null
                accent: Colors.accent
            }
        }
    }
}
