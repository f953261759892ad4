import QtQuick
import WendleStyle
import QtQuick.Controls
import QtQuick.Layouts

// The home page's card that follows the speech model's set-up.
Pane {
    id: banner
    property var viewModel: null
    readonly property string stateName: viewModel ? viewModel.stateName : "idle"

    visible: stateName !== "idle"
    padding: 16
    background: Rectangle { radius: 12; color: WendleTheme.colors.surfaceElevated; border.width: 0.5; border.color: WendleTheme.colors.border }
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    onStateNameChanged: {
        if (!viewModel) return
        if (stateName === "ready") viewModel.readyCardShown()
        else viewModel.readyCardHidden()
    }
    Component.onCompleted: if (viewModel && stateName === "ready") viewModel.readyCardShown()
    Component.onDestruction: if (viewModel) viewModel.readyCardHidden()

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        BusyIndicator {
            visible: banner.stateName === "downloading" || banner.stateName === "loading"
            running: visible
            implicitWidth: 20
            implicitHeight: 20
            palette.dark: banner.viewModel ? banner.viewModel.tint : "#007aff"
        }
        Label {
            visible: banner.stateName === "ready" || banner.stateName === "failed"
            text: banner.stateName === "ready" ? "\u2714" : "\u26A0"
            font.pixelSize: 20
            color: banner.stateName === "ready" ? "#34c759" : "red"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: banner.stateName === "downloading" ? 4 : 2
            Label {
                text: banner.viewModel ? banner.viewModel.title : ""
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            ProgressBar {
                visible: banner.stateName === "downloading"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: banner.viewModel ? banner.viewModel.progress : 0
            }
            Label {
                visible: banner.stateName !== "loading"
                Layout.fillWidth: true
                text: banner.viewModel ? banner.viewModel.detail : ""
                font.pixelSize: banner.stateName === "downloading" ? 11 : 12
                opacity: banner.stateName === "downloading" ? 0.5 : 0.7
                wrapMode: Text.Wrap
                // A failure's reason ends with what to do about it: shown whole.
                maximumLineCount: banner.stateName === "failed" ? 8 : 2
                elide: Text.ElideRight
            }
        }
        Button {
            visible: banner.stateName === "failed"
            text: "Retry"
            highlighted: true
            onClicked: banner.viewModel.retry()
        }
    }
}
