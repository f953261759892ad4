import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The GOOGLE DRIVE SYNC card: the mirror's state and its actions in one row;
// in a build that does not offer the mirror, only the line that says so.
Item {
    id: card
    property var viewModel: Settings.createDrive(card)
    readonly property string status: viewModel.status

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        y: 10
        width: card.width
        spacing: 12

        SymbolIcon {
            Layout.preferredWidth: 18
            name: card.viewModel.statusIcon
            size: 13
            color: card.status === "disabled" ? Colors.textTertiary
                 : card.status === "synced" ? Colors.successGreen
                 : card.status === "failed" ? Colors.systemRed
                 : card.viewModel.statusColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: "Wendle Folder"
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: card.viewModel.statusText
                font.pixelSize: 11
                color: Colors.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                Accessible.name: text
            }
        }
        ToolButton {
            visible: card.viewModel.connected
            text: "\u21BB"
            ToolTip.visible: hovered
            ToolTip.text: "Sync now"
            Accessible.name: "Sync now"
            onClicked: card.viewModel.syncNow()
        }
        Button {
            visible: card.viewModel.connected
            text: "Disconnect"
            font.pixelSize: 12
            onClicked: card.viewModel.disconnectDrive()
        }
        Button {
            visible: card.viewModel.offered && !card.viewModel.connected
            text: "Connect Google Drive"
            font.pixelSize: 12
            onClicked: card.viewModel.connectDrive()
        }
    }
}
