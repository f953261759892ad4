import QtQuick
import Qt5Compat.GraphicalEffects
import Wendle.Overlay

// The recording capsule: a status wing (indicator and label) and a level wing
// (the live level, the region control, a screenshot's thumbnail) on either
// side of a 10-point gap, on a black capsule with a thin outline in the
// theme's colour. It grows sideways out of the gap as it appears and fades as
// it goes. Everything it shows comes from the "overlay" view model; the
// window is sized to the whole capsule (and its shadow, where a compositor
// draws one) from the start, and only the capsule inside it moves.
Item {
    id: root

    readonly property bool listening: overlay.stateName === "recording"
    readonly property bool busy: overlay.stateName === "preparing" || overlay.stateName === "transcribing"
                                 || overlay.stateName === "pasting"
    readonly property bool hasThumbnail: overlay.screenshotUrl !== ""
                                         && (listening || overlay.stateName === "transcribing")
    readonly property bool hasLevelWing: listening || hasThumbnail

    // Room for the shadow: its blur reaches 12 points, moved 4 points down.
    readonly property int shadowTop: overlay.composited ? 8 : 0
    readonly property int shadowSide: overlay.composited ? 12 : 0
    readonly property int shadowBottom: overlay.composited ? 16 : 0

    readonly property int gap: 10
    readonly property int outerMargin: 16
    readonly property int innerMargin: 8
    readonly property real fullWidth: statusWing.width + gap + levelWing.width
    readonly property real fullHeight: Math.max(statusWing.height, levelWing.height)

    // The capsule as it is drawn now (window coordinates): the window's shape
    // follows it where no compositor blends the window's clear parts.
    readonly property rect capsuleRect: Qt.rect(body.x, body.y, body.width, body.height)

    width: Math.ceil(fullWidth) + 2 * shadowSide
    height: Math.ceil(fullHeight) + shadowTop + shadowBottom

    // How the level meter follows a new reading (it lives in a Behavior,
    // out of reach of a search by name).
    readonly property QtObject levelEasing: levelEasing

    // 0 while the capsule is a sliver as wide as the gap, 1 at full width.
    property real reveal: 1
    property real shown: 1

    Connections {
        target: overlay
        function onExpandRequested() {
            fade.stop();
            root.reveal = 0;
            root.shown = 0;
            expand.restart();
        }
        function onShownAtOnce() {
            fade.stop();
            expand.stop();
            root.reveal = 1;
            root.shown = 1;
        }
        function onFadeOutRequested() {
            expand.stop();
            fade.restart();
        }
    }

    ParallelAnimation {
        id: expand
        objectName: "expandAnimation"
        NumberAnimation {
            objectName: "expandWidth"
            target: root; property: "reveal"; to: 1
            duration: overlay.expandDuration; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            objectName: "expandOpacity"
            target: root; property: "shown"; to: 1
            duration: overlay.expandDuration; easing.type: Easing.OutCubic
        }
    }
    NumberAnimation {
        id: fade
        objectName: "fadeAnimation"
        target: root; property: "shown"; to: 0
        duration: overlay.fadeDuration; easing.type: Easing.InQuad
    }

    RectangularGlow {
        objectName: "capsuleShadow"
        visible: overlay.composited
        x: body.x
        y: body.y + 4
        width: body.width
        height: body.height
        glowRadius: 12
        spread: 0
        cornerRadius: body.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.35)
        opacity: root.shown
    }

    Rectangle {
        id: body
        objectName: "capsuleBody"
        width: root.gap + (root.fullWidth - root.gap) * root.reveal
        height: root.fullHeight
        x: root.shadowSide + (root.fullWidth - width) / 2
        y: root.shadowTop
        radius: height / 2
        color: "black"
        clip: true
        // Blended with the desktop, the whole capsule fades; cut to its
        // shape on a desktop without a compositor, its content fades on the
        // black capsule, which then goes.
        opacity: overlay.composited ? root.shown : 1

        // The wings keep their places while the capsule uncovers them.
        Row {
            id: wings
            x: -body.x + root.shadowSide
            height: parent.height
            opacity: overlay.composited ? 1 : root.shown

            // Status: indicator and label.
            Item {
                id: statusWing
                width: statusRow.width + root.outerMargin + root.innerMargin
                height: statusRow.height + 12
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    id: statusRow
                    x: root.outerMargin
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: root.listening ? 6 : 7

                    Item {
                        id: indicator
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.listening ? 7 : (root.busy ? 14 : 12)
                        height: width

                        // The red dot, glowing in its own colour.
                        RectangularGlow {
                            anchors.fill: dot
                            visible: dot.visible
                            glowRadius: 4
                            spread: 0
                            cornerRadius: dot.radius + glowRadius
                            color: Qt.rgba(1.0, 0.36, 0.36, 0.7)
                        }
                        Rectangle {
                            id: dot
                            objectName: "recordingDot"
                            anchors.centerIn: parent
                            visible: root.listening
                            width: 7
                            height: 7
                            radius: 3.5
                            color: Qt.rgba(1.0, 0.36, 0.36, 1.0)
                        }
                        Rectangle {
                            id: spinner
                            anchors.fill: parent
                            visible: root.busy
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
                                running: root.busy && root.visible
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
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                    }

                    Text {
                        id: status
                        objectName: "statusText"
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: status.text
                        width: Math.min(implicitWidth, 420)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Qt.rgba(1, 1, 1, 0.92)
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        text: overlay.stateName === "preparing" ? qsTr("Warming up mic…")
                            : overlay.stateName === "recording" ? qsTr("Listening…")
                            : overlay.stateName === "transcribing" ? qsTr("Transcribing…")
                            : overlay.stateName === "pasting" ? qsTr("Pasting…")
                            : overlay.message
                    }
                }
            }

            Item {
                width: root.gap
                height: 1
            }

            // Level: the live level, the region control, the thumbnail.
            Item {
                id: levelWing
                visible: root.hasLevelWing
                width: visible ? levelRow.width + root.innerMargin + root.outerMargin : 0
                height: visible ? levelRow.height + 12 : 0
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    id: levelRow
                    x: root.innerMargin
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    WaveformItem {
                        objectName: "levelMeter"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.listening
                        width: capsuleMeterSize.width
                        height: capsuleMeterSize.height
                        clip: true
                        level: overlay.level
                        reading: overlay.levelReading
                        style: overlay.waveformStyle
                        theme: overlay.colorTheme
                        running: root.listening && root.visible
                        Behavior on level {
                            NumberAnimation {
                                id: levelEasing
                                objectName: "levelEasing"
                                duration: overlay.levelEasingDuration
                                easing.type: Easing.OutQuad
                            }
                        }
                    }

                    // Asks the desktop for a region to send with the text,
                    // where the desktop picks regions itself (Wayland).
                    Rectangle {
                        id: captureControl
                        objectName: "regionCaptureControl"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: overlay.regionCaptureOffered && root.listening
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

                    // The screenshot, filling a rounded square in a frame of
                    // the theme's colour.
                    Item {
                        objectName: "thumbnail"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.hasThumbnail
                        width: 22
                        height: 22
                        Image {
                            anchors.fill: parent
                            source: overlay.screenshotUrl
                            fillMode: Image.PreserveAspectCrop
                            smooth: true
                        }
                        Rectangle {
                            objectName: "thumbnailFrame"
                            anchors.fill: parent
                            radius: 5
                            color: "transparent"
                            border.width: 1.5
                            border.color: Qt.rgba(overlay.accentColor.r, overlay.accentColor.g,
                                                  overlay.accentColor.b, 0.8)
                        }
                    }
                }
            }
        }

        // The outline, inside the capsule's edge.
        Rectangle {
            objectName: "capsuleOutline"
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(overlay.accentColor.r, overlay.accentColor.g, overlay.accentColor.b, 0.18)
            opacity: wings.opacity
        }
    }
}
