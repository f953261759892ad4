import QtQuick
import Wendle.Overlay

// The recording capsule: an indicator and a label on the left, the live level
// (or a screenshot's thumbnail) on the right. Everything it shows comes from
// the "overlay" view model.
Rectangle {
    id: capsule

    readonly property bool listening: overlay.stateName === "recording"
    readonly property bool busy: overlay.stateName === "preparing" || overlay.stateName === "transcribing"

    width: content.implicitWidth + 28
    height: 38
    radius: height / 2
    color: "black"
    border.color: Qt.rgba(overlay.accentColor.r, overlay.accentColor.g, overlay.accentColor.b, 0.6)
    border.width: 1

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 10

        Item {
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                anchors.centerIn: parent
                visible: capsule.listening
                width: 10
                height: 10
                radius: 5
                color: "#ff3b30"
            }
            Rectangle {
                id: spinner
                anchors.fill: parent
                visible: capsule.busy
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: overlay.accentColor
                Rectangle {
                    width: 5
                    height: 5
                    radius: 2.5
                    color: "black"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -1
                }
                RotationAnimation on rotation {
                    running: capsule.busy && capsule.visible
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                anchors.centerIn: parent
                visible: overlay.stateName === "error"
                text: "\u26a0"
                color: overlay.accentColor
                font.pixelSize: 13
            }
        }

        Text {
            id: status
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: status.text
            width: Math.min(implicitWidth, 420)
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 13
            text: overlay.stateName === "preparing" ? qsTr("Warming up mic…")
                : overlay.stateName === "recording" ? qsTr("Listening…")
                : overlay.stateName === "transcribing" ? qsTr("Transcribing…")
                : overlay.message
        }

        WaveformItem {
            anchors.verticalCenter: parent.verticalCenter
            visible: capsule.listening
            width: 64
            height: 18
            level: overlay.level
            style: overlay.waveformStyle
            theme: overlay.colorTheme
            running: capsule.listening && capsule.visible
        }

        // Asks the desktop for a region to send with the text, where the
        // desktop picks regions itself (Wayland).
        Rectangle {
            id: captureControl
            objectName: "regionCaptureControl"
            anchors.verticalCenter: parent.verticalCenter
            visible: overlay.regionCaptureOffered && capsule.listening
            width: 26
            height: 22
            radius: 6
            color: captureArea.containsMouse ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, 0.1)
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Capture a region")
            Accessible.onPressAction: overlay.requestRegionCapture()

            Rectangle {
                anchors.centerIn: parent
                width: 14
                height: 10
                radius: 2
                color: "transparent"
                border.color: "white"
                border.width: 1.5
                Rectangle {
                    anchors.centerIn: parent
                    width: 5
                    height: 5
                    radius: 2.5
                    color: "white"
                }
            }
            MouseArea {
                id: captureArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: overlay.requestRegionCapture()
            }
        }

        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: source != "" && (capsule.listening || overlay.stateName === "transcribing")
            source: overlay.screenshotUrl
            height: 26
            fillMode: Image.PreserveAspectFit
        }
    }
}
