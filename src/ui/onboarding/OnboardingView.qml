import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first-run flow, shown in place of the window's pages until it is done.
Rectangle {
    id: view
    property QtObject flow: Onboarding.createFlow(view)
    readonly property int step: flow ? flow.currentStep : 0
    readonly property QtObject modelStep: flow ? flow.modelStep : null

    implicitWidth: 620
    implicitHeight: 620
    color: Colors.bg

    // A short window gets a slimmer header, dots and button row (the title
    // alone, smaller margins), as soon as the roomy ones would leave the tallest
    // step too little room to be shown whole.
    readonly property int roomyChrome: 44 + 56 + 12 + welcomeTitle.implicitHeight + 12 + welcomeLine.implicitHeight + 28
                                       + 4 + 24 + forward.implicitHeight + 28
    readonly property bool compact: height - roomyChrome < steps.implicitHeight + stepArea.spare

    Component.onCompleted: if (flow) flow.shown()
    Component.onDestruction: if (flow) flow.hidden()

    component PillButton: Rectangle {
        id: pill
        property string label: ""
        property bool gradient: false
        signal clicked()
        implicitWidth: pillText.implicitWidth + 44
        implicitHeight: pillText.implicitHeight + 20
        radius: height / 2
        color: Colors.accent
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: pill.clicked()
        Text {
            id: pillText
            anchors.centerIn: parent
            text: pill.label + "  \u2192"
            font.pointSize: 12
            font.weight: Font.DemiBold
            color: "white"
        }
        TapHandler { onTapped: pill.clicked() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: view.compact ? 20 : 44
            Layout.bottomMargin: view.compact ? 14 : 28
            spacing: view.compact ? 6 : 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                visible: !view.compact
                implicitWidth: 56
                implicitHeight: 56
                radius: 16
                gradient: Gradient {
                    GradientStop { position: 0; color: Colors.accent }
                    GradientStop { position: 1; color: Colors.accentSecondary }
                }
                Text {
                    anchors.centerIn: parent
                    text: "\u223F"
                    font.pointSize: 22
                    font.bold: true
                    color: "white"
                }
            }
            Text {
                id: welcomeTitle
                Layout.alignment: Qt.AlignHCenter
                text: "Welcome to Wendle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pointSize: 26
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                id: welcomeLine
                Layout.alignment: Qt.AlignHCenter
                visible: !view.compact
                text: "Speech-to-text on your computer, for your desktop"
                font.pointSize: 12
                color: Colors.textSecondary
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: view.compact ? 14 : 24
            spacing: 5
            Repeater {
                model: 4
                delegate: Rectangle {
                    required property int index
                    width: index === view.step ? 24 : 6
                    height: 4
                    radius: 2
                    color: index === view.step ? Colors.accent
                         : index < view.step ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.3)
                         : Colors.border
                    Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                }
            }
        }

        // The step between the header and the buttons: centred when it fits,
        // scrolled when the window is too short for it, so the buttons below
        // always stay in view. Only the step on show counts: sized for the
        // tallest, a short step was centred below the fold.
        Flickable {
            id: stepArea
            // Kept free above and below the step on show.
            readonly property int spare: 16
            readonly property Item shownStep: steps.currentIndex >= 0 && steps.currentIndex < steps.children.length
                                              ? steps.children[steps.currentIndex] : null
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            clip: true
            contentWidth: width
            contentHeight: steps.height
            boundsBehavior: Flickable.StopAtBounds
            // In view for as long as part of the step is out of it.
            ScrollBar.vertical: ScrollBar {
                policy: stepArea.contentHeight > stepArea.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            StackLayout {
                id: steps
                width: stepArea.width
                height: Math.max(stepArea.height, (stepArea.shownStep ? stepArea.shownStep.implicitHeight : 0) + stepArea.spare)
                currentIndex: view.step
                Item {
                    implicitHeight: micCard.implicitHeight
                    PermissionStepCard {
                        id: micCard
                        anchors.centerIn: parent
                        icon: "mic.fill"
                        title: "Microphone Access"
                        description: "Wendle needs to hear your voice to transcribe it."
                        granted: view.flow ? view.flow.micGranted : false
                        // Neither face until the first reading is in.
                        opacity: view.flow && view.flow.permissionsKnown ? 1 : 0
                        actionTitle: "Grant Microphone Access"
                        note: view.flow ? view.flow.microphoneNote : ""
                        onActionRequested: view.flow.requestMicrophone()
                    }
                }
                Item {
                    implicitHeight: accessibilityCard.implicitHeight
                    PermissionStepCard {
                        id: accessibilityCard
                        anchors.centerIn: parent
                        icon: "accessibility"
                        title: "Accessibility"
                        instructions: view.flow ? view.flow.accessibilityInstructions : []
                        note: view.flow ? view.flow.accessibilityNote : ""
                        granted: view.flow ? view.flow.accessibilityGranted : false
                        opacity: view.flow && view.flow.permissionsKnown ? 1 : 0
                        actionTitle: "Allow Accessibility"
                        onActionRequested: view.flow.requestAccessibility()
                        onRevealRequested: view.flow.revealApplication()
                    }
                }
                Item {
                    implicitHeight: modelStepContent.implicitHeight
                    ColumnLayout {
                        id: modelStepContent
                        anchors.centerIn: parent
                        spacing: 18
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "Download a Model"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pointSize: 18
                            font.bold: true
                            color: Colors.textPrimary
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: view.modelStep ? view.modelStep.recommendation : ""
                            horizontalAlignment: Text.AlignHCenter
                            font.pointSize: 13
                            color: Colors.textSecondary
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "downloaded"
                            text: "\u2713  Downloaded!"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pointSize: 14
                            font.weight: Font.DemiBold
                            color: Colors.textPrimary
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "progress"
                            spacing: 10
                            ProgressBar {
                                Layout.preferredWidth: 240
                                Layout.alignment: Qt.AlignHCenter
                                from: 0
                                to: 1
                                value: view.modelStep ? view.modelStep.progress : 0
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: view.modelStep ? view.modelStep.progressText : ""
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pointSize: 11
                                color: Colors.textSecondary
                            }
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "preparing"
                            spacing: 10
                            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: "Preparing download..."
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pointSize: 11
                                color: Colors.textSecondary
                            }
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "failed"
                            spacing: 10
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: "\u26A0  " + (view.modelStep ? view.modelStep.failureTitle : "")
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pointSize: 13
                                font.weight: Font.Medium
                                color: Colors.textPrimary
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.maximumWidth: 300
                                text: view.modelStep ? view.modelStep.errorText : ""
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignHCenter
                                font.pointSize: 11
                                color: Colors.textSecondary
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.maximumWidth: 300
                                visible: text !== ""
                                text: view.modelStep ? view.modelStep.byHandText : ""
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                // A folder's path has no blanks to break at.
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                horizontalAlignment: Text.AlignHCenter
                                font.pointSize: 11
                                color: Colors.textTertiary
                            }
                            PillButton {
                                Layout.alignment: Qt.AlignHCenter
                                label: view.modelStep ? view.modelStep.retryTitle : ""
                                onClicked: view.modelStep.startDownload()
                            }
                        }
                        PillButton {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "offer"
                            label: view.modelStep ? view.modelStep.downloadTitle : ""
                            onClicked: view.modelStep.startDownload()
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            visible: view.modelStep !== null && view.modelStep.state === "offer"
                            text: view.modelStep ? view.modelStep.sizeText : ""
                            font.pointSize: 10
                            color: Colors.textTertiary
                        }
                    }
                }
                Item {
                    implicitHeight: readyStepContent.implicitHeight
                    ColumnLayout {
                        id: readyStepContent
                        anchors.centerIn: parent
                        spacing: 22
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: view.modelStep ? view.modelStep.readyTitle : "You're All Set!"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pointSize: 20
                            font.bold: true
                            color: Colors.textPrimary
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: 360
                            visible: text.length > 0
                            text: view.modelStep ? view.modelStep.readyNote : ""
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pointSize: 11
                            color: Colors.textSecondary
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "YOUR HOTKEYS"
                            font.pointSize: 9
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.8
                            color: Colors.textTertiary
                        }
                        Row {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 20
                            Repeater {
                                model: view.flow ? view.flow.hotkeys : []
                                delegate: Column {
                                    required property var modelData
                                    spacing: 8
                                    Rectangle {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: keys.implicitWidth + 32
                                        height: keys.implicitHeight + 20
                                        radius: 8
                                        color: Colors.surfaceElevated
                                        border.color: Colors.border
                                        border.width: 0.5
                                        Text {
                                            id: keys
                                            anchors.centerIn: parent
                                            text: modelData.keys
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: text
                                            font.pointSize: 13
                                            font.weight: Font.DemiBold
                                            font.family: "monospace"
                                            color: Colors.textPrimary
                                        }
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: modelData.caption
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        font.pointSize: 11
                                        color: Colors.textSecondary
                                    }
                                }
                            }
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "You can change these anytime in Settings."
                            font.pointSize: 11
                            color: Colors.textTertiary
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: view.compact ? 18 : 28
            Text {
                visible: view.step > 0
                text: "Back"
                font.pointSize: 11
                font.weight: Font.Medium
                color: Colors.textTertiary
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: view.flow.back()
                TapHandler { onTapped: view.flow.back() }
            }
            Item { Layout.fillWidth: true }
            PillButton {
                id: forward
                label: view.step < 3 ? "Next" : "Get Started"
                onClicked: view.step < 3 ? view.flow.next() : view.flow.finish()
            }
        }
    }
}
