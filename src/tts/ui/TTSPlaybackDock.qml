import QtQuick
import WendleStyle
import QtQuick.Controls
import QtQuick.Layouts

// The card over the bottom of the main window's content that follows the one
// playback: title, scrubber, elapsed time, play/pause, speed and close; or
// the last failure with its fix action.
Item {
    id: dock
    property var viewModel: null
    property color accent: "#007AFF"
    property color textPrimary: WendleTheme.colors.textPrimary
    property color textSecondary: WendleTheme.colors.textSecondary
    property color border: WendleTheme.colors.border
    readonly property string card: viewModel ? viewModel.card : ""

    implicitWidth: card === "error" ? 360 : 320
    implicitHeight: card === "playing" ? playing.implicitHeight : card === "error" ? error.implicitHeight : 0
    visible: card !== ""

    Pane {
        id: playing
        visible: dock.card === "playing"
        width: Math.min(parent.width, 320)
        padding: 8
        leftPadding: 12
        rightPadding: 12
        background: Rectangle { radius: 14; color: WendleTheme.colors.surfaceElevated; border.width: 0.5; border.color: dock.border }

        RowLayout {
            width: parent.width
            spacing: 10

            RoundButton {
                implicitWidth: 28
                implicitHeight: 28
                flat: true
                Accessible.name: dock.viewModel && dock.viewModel.isPlaying ? "Pause" : "Play"
                contentItem: SymbolIcon {
                    name: dock.viewModel && dock.viewModel.isPlaying ? "pause.fill" : "play.fill"
                    size: 13
                    color: dock.accent
                }
                onClicked: dock.viewModel.togglePlayPause()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Label {
                    Layout.fillWidth: true
                    text: dock.viewModel ? dock.viewModel.title : ""
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: dock.textPrimary
                }
                RowLayout {
                    spacing: 6
                    Slider {
                        Layout.fillWidth: true
                        visible: dock.viewModel && dock.viewModel.hasDuration
                        from: 0
                        to: dock.viewModel && dock.viewModel.hasDuration ? dock.viewModel.duration : 1
                        value: dock.viewModel ? dock.viewModel.position : 0
                        onMoved: dock.viewModel.seek(value)
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: !(dock.viewModel && dock.viewModel.hasDuration)
                        indeterminate: true
                    }
                    Label {
                        text: dock.viewModel ? dock.viewModel.timeText : "0:00"
                        font.pixelSize: 9
                        font.family: "monospace"
                        color: dock.textSecondary
                    }
                }
            }
            ToolButton {
                implicitWidth: 50
                text: dock.viewModel ? dock.viewModel.speedText : ""
                font.pixelSize: 10
                font.family: "monospace"
                onClicked: speedMenu.open()
                Menu {
                    id: speedMenu
                    Repeater {
                        model: dock.viewModel ? dock.viewModel.speedOptions : []
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            checkable: true
                            checked: modelData.checked
                            onTriggered: dock.viewModel.chooseSpeed(modelData.value)
                        }
                    }
                }
            }
            ToolButton {
                implicitWidth: 18
                implicitHeight: 18
                text: "\u2715"
                Accessible.name: "Close"
                onClicked: dock.viewModel.close()
            }
        }
    }

    Pane {
        id: error
        visible: dock.card === "error"
        width: Math.min(parent.width, 360)
        padding: 12
        background: Rectangle { radius: 14; color: WendleTheme.colors.surfaceElevated; border.width: 0.5; border.color: "#66FF9500" }

        ColumnLayout {
            width: parent.width
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Label { text: "\u26A0"; color: "orange"; font.pixelSize: 14; Layout.alignment: Qt.AlignTop }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Label {
                        Layout.fillWidth: true
                        text: dock.viewModel ? dock.viewModel.errorTitle : ""
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: dock.textPrimary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: dock.viewModel ? dock.viewModel.errorMessage : ""
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        color: dock.textSecondary
                    }
                }
                ToolButton {
                    implicitWidth: 18
                    implicitHeight: 18
                    text: "\u2715"
                    Accessible.name: "Dismiss"
                    Layout.alignment: Qt.AlignTop
                    onClicked: dock.viewModel.dismissError()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: dock.viewModel && dock.viewModel.actionTitle !== ""
                Item { Layout.fillWidth: true }
                Button {
                    text: dock.viewModel ? dock.viewModel.actionTitle : ""
                    onClicked: dock.viewModel.runAction()
                }
            }
        }
    }
}
