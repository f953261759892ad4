import QtQuick
import QtQuick.Controls
import WendleStyle

// A square button that reads a screen's text aloud and stops it again.
// `provideText` is called only when a new playback starts. A screen gives
// the source (kind, id, title); the button asks the app for its model unless
// one is handed in; a screen whose own model runs the playback hands in
// none, binds `playing` and acts on `clicked` itself.
AbstractButton {
    id: button
    property string sourceKind: ""
    property string sourceId: ""
    property string sourceTitle: ""
    property var viewModel: typeof ReadAloud !== "undefined" ? ReadAloud.create(button) : null
    property var provideText: function() { return "" }
    property bool isContentEmpty: false
    property string style: "large"  // or "compact"
    property color accent: WendleTheme.colors.accent
    readonly property bool large: style === "large"
    property bool playing: viewModel !== null && viewModel.symbol === "stop.fill"

    implicitWidth: large ? 24 : 18
    implicitHeight: implicitWidth
    enabled: !isContentEmpty
    hoverEnabled: true
    Accessible.name: playing ? "Stop reading" : "Read aloud"
    ToolTip.visible: hovered
    ToolTip.text: Accessible.name

    Binding {
        target: button.viewModel
        when: button.viewModel !== null && button.sourceKind !== ""
        property: "sourceKind"
        value: button.sourceKind
    }
    Binding {
        target: button.viewModel
        when: button.viewModel !== null && button.sourceId !== ""
        property: "sourceId"
        value: button.sourceId
    }
    Binding {
        target: button.viewModel
        when: button.viewModel !== null && button.sourceTitle !== ""
        property: "sourceTitle"
        value: button.sourceTitle
    }

    background: Rectangle {
        radius: button.large ? 6 : 5
        color: Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.15)
        opacity: button.enabled ? 1 : 0.4
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            // A speaker, not a play triangle: rows that keep a recording
            // also offer to play it, and the two must not look alike.
            name: button.playing ? "stop.fill" : "speaker.wave.2.fill"
            size: button.large ? 12 : 10
            color: button.accent
            opacity: button.enabled ? 1 : 0.4
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    onClicked: if (viewModel) viewModel.pressWith(provideText)
}
