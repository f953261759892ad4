import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The capsule that shows the loaded model and the dictation language; a
// click opens the picker popover below it.
Item {
    id: badge
    property var viewModel: null
    readonly property bool cloudActive: viewModel ? viewModel.cloudActive : false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: badge.cloudActive ? Qt.rgba(0.5, 0.0, 0.5, 0.12) : palette.base
        border.width: badge.cloudActive ? 1 : 0.5
        border.color: badge.cloudActive ? Qt.rgba(0.5, 0.0, 0.5, 0.4) : palette.mid
    }

    RowLayout {
        id: label
        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            width: 5
            height: 5
            radius: 2.5
            color: badge.viewModel ? badge.viewModel.statusColor : "red"
        }
        Label {
            visible: badge.cloudActive
            text: "\u2601"
            font.pixelSize: 9
            color: "purple"
            ToolTip.visible: cloudHover.hovered
            ToolTip.text: badge.viewModel ? badge.viewModel.cloudTooltip : ""
            HoverHandler { id: cloudHover }
        }
        Label {
            text: badge.viewModel ? badge.viewModel.badgeText : ""
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.Medium
            opacity: 0.6
        }
        Label {
            text: "\u25BE"
            font.pixelSize: 7
            opacity: 0.36
        }
    }

    TapHandler {
        onTapped: popup.opened ? popup.close() : popup.open()
    }

    Popup {
        id: popup
        y: badge.height + 4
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
