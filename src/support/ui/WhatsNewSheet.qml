import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia

// The release notes: one page per feature, dots to move between them, and
// "Continue" to close.
Rectangle {
    id: sheet
    property QtObject model: null

    implicitWidth: 460
    implicitHeight: 480
    // The popup's raised surface shows through: its edge and shadow set the
    // sheet off from the window.
    color: "transparent"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            Layout.bottomMargin: 20
            spacing: 6
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "What's New in Wendle"
                font.pointSize: 22
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: sheet.model ? sheet.model.versionLine : ""
                font.pointSize: 13
                color: Colors.textSecondary
            }
        }
        ListView {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            clip: true
            model: sheet.model ? sheet.model.features : []
            currentIndex: sheet.model ? sheet.model.currentIndex : 0
            onCurrentIndexChanged: if (sheet.model && currentIndex >= 0) sheet.model.currentIndex = currentIndex
            delegate: Item {
                id: pageItem
                required property var modelData
                width: pages.width
                height: pages.height
                // A long description scrolls inside its page.
                Flickable {
                    anchors.fill: parent
                    anchors.leftMargin: 28
                    anchors.rightMargin: 28
                    anchors.topMargin: 2
                    anchors.bottomMargin: 2
                    clip: true
                    contentHeight: featureCard.height
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    // Shown while there is more below, so the cut-off last
                    // line reads as "scroll on" rather than as the end.
                    ScrollBar.vertical: ScrollBar {
                        policy: featureCard.height > pageItem.height - 4 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    Rectangle {
                        id: featureCard
                        width: parent.width
                        height: featureColumn.implicitHeight + 28
                        radius: 14
                        color: Colors.surfaceElevated
                        border.width: 0.5
                        border.color: Colors.border
                        ColumnLayout {
                            id: featureColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 14
                            spacing: 10
                            Item {
                                visible: pageItem.modelData.mediaKind !== "none"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 160
                                clip: true
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 10
                                    color: Qt.rgba(0, 0, 0, 0.6)
                                    visible: pageItem.modelData.mediaKind === "youtube"
                                }
                                Image {
                                    anchors.fill: parent
                                    fillMode: Image.PreserveAspectCrop
                                    visible: pageItem.modelData.mediaKind === "image" || pageItem.modelData.mediaKind === "youtube"
                                    source: visible ? pageItem.modelData.mediaUrl : ""
                                    asynchronous: true
                                }
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    visible: pageItem.modelData.mediaKind === "youtube"
                                    name: "play.fill"
                                    size: 40
                                    color: "white"
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: pageItem.modelData.mediaKind === "youtube"
                                    onClicked: sheet.model.openVideo(pageItem.modelData.media)
                                }
                                Loader {
                                    anchors.fill: parent
                                    active: pageItem.modelData.mediaKind === "video" && pageItem.modelData.mediaUrl !== ""
                                    sourceComponent: Item {
                                        MediaPlayer {
                                            id: player
                                            source: pageItem.modelData.mediaUrl
                                            loops: MediaPlayer.Infinite
                                            audioOutput: AudioOutput { muted: true }
                                            videoOutput: output
                                            Component.onCompleted: play()
                                        }
                                        VideoOutput { id: output; anchors.fill: parent }
                                    }
                                }
                            }
                            RowLayout {
                                spacing: 14
                                Layout.alignment: Qt.AlignTop
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    implicitWidth: 36
                                    implicitHeight: 36
                                    radius: 18
                                    color: Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.12)
                                    SymbolIcon { anchors.centerIn: parent; name: pageItem.modelData.symbol; size: 18; color: Colors.accent }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        Layout.fillWidth: true
                                        text: pageItem.modelData.title
                                        wrapMode: Text.Wrap
                                        font.pointSize: 14
                                        font.weight: Font.DemiBold
                                        color: Colors.textPrimary
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: pageItem.modelData.description
                                        wrapMode: Text.Wrap
                                        lineHeight: 1.15
                                        font.pointSize: 12
                                        color: Colors.textSecondary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Row {
            visible: sheet.model !== null && sheet.model.showsIndicators
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            spacing: 8
            Repeater {
                model: sheet.model ? sheet.model.features.length : 0
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: sheet.model !== null && sheet.model.currentIndex === index
                    width: current ? 20 : 8
                    height: 8
                    radius: 4
                    color: current ? Colors.accent : Qt.rgba(Colors.textSecondary.r, Colors.textSecondary.g, Colors.textSecondary.b, 0.25)
                    Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.model.currentIndex = parent.index
                        ToolTip.visible: containsMouse
                        ToolTip.text: "Go to page " + (parent.index + 1)
                        hoverEnabled: true
                    }
                }
            }
        }
        Button {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 16
            Layout.bottomMargin: 24
            text: "Continue"
            highlighted: true
            onClicked: if (sheet.model) sheet.model.continuePressed()
        }
    }
}
