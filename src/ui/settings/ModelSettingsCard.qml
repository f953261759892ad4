import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The MODELS card: the active model, then every catalogue model with the
// control its state allows.
ColumnLayout {
    id: card
    property var viewModel: Settings.createModels(card)
    spacing: 10

    // One capsule tag of a model row.
    component ModelTag: Rectangle {
        id: modelTag
        required property var modelData
        readonly property color tint: {
            switch (modelData.kind) {
            case "cloud": return Colors.systemPurple
            case "multilingual": return Colors.systemBlue
            case "recommended":
            case "key": return Colors.systemOrange
            }
            return Colors.textSecondary
        }
        implicitWidth: tagText.implicitWidth + 12
        implicitHeight: tagText.implicitHeight + 4
        radius: height / 2
        color: modelData.kind === "tier" ? Colors.surfaceElevated : Qt.rgba(tint.r, tint.g, tint.b, 0.15)
        Text {
            id: tagText
            anchors.centerIn: parent
            text: modelTag.modelData.text
            font.pixelSize: 10
            font.weight: Font.Medium
            color: modelTag.modelData.kind === "tier" ? modelTag.tint : Colors.textTint(modelTag.tint)
        }
    }

    // One catalogue model: name and tags, size and description, and its control.
    component SettingsModelRow: RowLayout {
        id: row
        required property var modelData
        required property int index

        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 12
        Accessible.role: Accessible.ListItem
        Accessible.name: modelData.name

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: row.modelData.name
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
                Repeater {
                    model: row.modelData.tags
                    delegate: ModelTag {}
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.modelData.detail
                font.pixelSize: 11
                color: Colors.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SettingsNotice {
                Layout.fillWidth: true
                text: row.modelData.failure
            }
        }

        Text {
            visible: row.modelData.state === "active"
            text: "\u2713 Active"
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Colors.textTint(Colors.successGreen)
        }
        RowLayout {
            visible: row.modelData.state === "loading"
            spacing: 6
            BusyIndicator {
                running: parent.visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text { text: "Loading\u2026"; font.pixelSize: 11; color: Colors.textSecondary }
        }
        RowLayout {
            visible: row.modelData.state === "downloading"
            spacing: 8
            ProgressBar {
                Layout.preferredWidth: 60
                from: 0
                to: 1
                value: row.modelData.progress
            }
            Text {
                Layout.preferredWidth: 32
                horizontalAlignment: Text.AlignHCenter
                text: row.modelData.percent
                font.pixelSize: 11
                color: Colors.textSecondary
            }
        }
        Button {
            visible: row.modelData.button !== ""
            text: row.modelData.state === "absent" ? "\u2193 " + row.modelData.button : row.modelData.button
            font.pixelSize: 12
            Accessible.name: row.modelData.button + " " + row.modelData.name
            onClicked: card.viewModel.activate(row.modelData.id)
        }
    }

    // The model in use; orange while the chosen cloud model has no key.
    Rectangle {
        id: activeBanner
        readonly property color tint: card.viewModel.keyMissing ? Colors.systemOrange : Colors.successGreen
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        visible: card.viewModel.hasActiveModel || card.viewModel.keyMissing
        implicitHeight: banner.implicitHeight + 24
        radius: 10
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.06)
        border.width: 0.5
        border.color: Qt.rgba(tint.r, tint.g, tint.b, card.viewModel.keyMissing ? 0.4 : 0.12)
        Accessible.role: Accessible.Grouping
        Accessible.name: card.viewModel.activeName
        Accessible.description: card.viewModel.activeStatus

        RowLayout {
            id: banner
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: Qt.rgba(activeBanner.tint.r, activeBanner.tint.g, activeBanner.tint.b, 0.15)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: card.viewModel.keyMissing ? "warning" : "check"
                    size: 12
                    color: activeBanner.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: card.viewModel.activeName
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Colors.textPrimary
                }
                Text {
                    text: card.viewModel.activeStatus
                    font.pixelSize: 12
                    color: Colors.textSecondary
                }
            }
        }
    }

    // Under the banner, as wide as the card: where the missing key goes.
    SettingsNotice {
        Layout.fillWidth: true
        Layout.bottomMargin: text.length > 0 ? 4 : 0
        text: card.viewModel.keyNotice
    }

    RepeatedRows {
        Accessible.name: "Models"
        model: card.viewModel.rowItems
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            required property int index
            spacing: 0
            Rectangle {
                visible: entry.index > 0
                Layout.fillWidth: true
                Layout.leftMargin: 8
                implicitHeight: 0.5
                color: Colors.border
            }
            SettingsModelRow {
                modelData: entry.modelData.fields
                index: entry.index
            }
        }
    }

    Dialog {
        id: confirmation
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        modal: true
        title: card.viewModel.confirmationTitle
        onRejected: card.viewModel.cancelCloudModel()
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Use"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: card.viewModel.confirmCloudModel()
        Label {
            text: card.viewModel.confirmationMessage
            wrapMode: Text.WordWrap
        }
        Connections {
            target: card.viewModel
            function onConfirmationChanged() {
                if (card.viewModel.confirmingCloudModel)
                    confirmation.open()
                else
                    confirmation.close()
            }
        }
    }
}
