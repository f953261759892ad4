import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import WendleStyle

// The capsule that shows the loaded model and the dictation language; a
// click opens the picker popover below it.
Item {
    id: badge
    property var viewModel: null
    readonly property bool cloudActive: viewModel ? viewModel.cloudActive : false
    readonly property color cloudPurple: "#a05ad6"

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    Accessible.role: Accessible.Button
    Accessible.name: "Model and language"
    Accessible.description: viewModel ? viewModel.badgeText : "No model"
    Accessible.onPressAction: popup.opened ? popup.close() : popup.open()

    // The dot's colour needs the theme's primary colour, which the views own.
    Binding {
        target: badge.viewModel
        property: "themeColor"
        value: WendleTheme.colors.accent
        when: badge.viewModel !== null
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: badge.cloudActive ? Qt.rgba(0.63, 0.35, 0.84, 0.12) : WendleTheme.colors.surfaceElevated
        border.width: badge.cloudActive ? 1 : 0.5
        border.color: badge.cloudActive ? Qt.rgba(0.63, 0.35, 0.84, 0.4) : WendleTheme.colors.border
    }

    RowLayout {
        id: label
        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            id: dot
            implicitWidth: 5
            implicitHeight: 5
            radius: 2.5
            color: badge.viewModel ? badge.viewModel.statusColor : "red"
            // The glow around the dot.
            Rectangle {
                anchors.centerIn: parent
                width: 11
                height: 11
                radius: 5.5
                z: -1
                color: Qt.rgba(dot.color.r, dot.color.g, dot.color.b, 0.25)
            }
        }
        SymbolIcon {
            visible: badge.cloudActive
            name: "cloud"
            size: 9
            color: badge.cloudPurple
            HoverHandler { id: cloudHover }
            ToolTip.visible: cloudHover.hovered
            ToolTip.text: badge.viewModel ? badge.viewModel.cloudTooltip : ""
        }
        Text {
            text: badge.viewModel ? badge.viewModel.badgeText : "No model"
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.Medium
            color: WendleTheme.colors.textTertiary
        }
        SymbolIcon {
            name: "chevron.down"
            size: 7
            color: WendleTheme.colors.textTertiary
            opacity: 0.6
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: popup.opened ? popup.close() : popup.open()
    }

    Popup {
        id: popup
        objectName: "modelPopover"
        focus: true
        y: badge.height + 4
        x: badge.width - width
        padding: 0
        onOpened: if (badge.viewModel) badge.viewModel.popoverOpened()
        onClosed: if (badge.viewModel) badge.viewModel.popoverClosed()
        contentItem: ModelLanguagePopover { viewModel: badge.viewModel }
    }

    // The same download sheet the settings' language row presents.
    LanguageModelDownloadSheetPopup {
        id: downloadSheet
        objectName: "downloadSheetPopup"
        onDismissed: {
            language = ""
            if (badge.viewModel)
                badge.viewModel.downloadSheetClosed()
        }
    }
    Connections {
        target: badge.viewModel
        function onDownloadSheetRequested(code) { downloadSheet.language = code }
    }
}
