import QtQuick
import QtQuick.Controls

// A square button that reads a screen's text aloud and stops it again.
// `provideText` is called only when a new playback starts.
AbstractButton {
    id: button
    property var viewModel: null
    property var provideText: function() { return "" }
    property bool isContentEmpty: false
    property string style: "large"  // or "compact"
    property color accent: "#007AFF"
    readonly property bool large: style === "large"

    implicitWidth: large ? 24 : 18
    implicitHeight: implicitWidth
    enabled: !isContentEmpty
    Accessible.name: viewModel && viewModel.symbol === "stop.fill" ? "Stop reading" : "Read aloud"

    background: Rectangle {
        radius: button.large ? 6 : 5
        color: Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.15)
        opacity: button.enabled ? 1 : 0.4
    }
    contentItem: Text {
        text: button.viewModel && button.viewModel.symbol === "stop.fill" ? "\u25A0" : "\u25B6"
        color: button.accent
        font.pixelSize: button.large ? 12 : 10
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    onClicked: if (viewModel) viewModel.pressWith(provideText)
}
