import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The download sheet's content: which models can transcribe the language,
// each with Use, its download progress or Download, and Cancel.
Rectangle {
    id: sheetView
    required property var sheet

    implicitWidth: 480
    implicitHeight: content.implicitHeight + 40
    color: Colors.surface

    component DownloadSheetModelRow: Rectangle {
        id: row
        required property var item
        readonly property var entry: item.fields
        readonly property bool recommended: entry.recommended

        Layout.fillWidth: true
        implicitHeight: line.implicitHeight + 24
        radius: 8
        color: recommended ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.06) : Colors.surfaceElevated
        border.width: 1
        border.color: recommended ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.3) : Colors.border
        Accessible.role: Accessible.ListItem
        Accessible.name: entry.name

        RowLayout {
            id: line
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Text {
                        text: row.entry.name
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Colors.textPrimary
                    }
                    Rectangle {
                        visible: row.recommended
                        implicitWidth: badge.implicitWidth + 12
                        implicitHeight: badge.implicitHeight + 4
                        radius: height / 2
                        color: Colors.accent
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: "Recommended"
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: "white"
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: row.entry.detail
                    font.pixelSize: 11
                    color: Colors.textSecondary
                    elide: Text.ElideRight
                }
            }

            Button {
                visible: row.entry.action === "use" || row.entry.action === "download"
                text: row.entry.action === "use" ? "\u2713 Use" : "\u2193 Download"
                font.pixelSize: 12
                font.weight: Font.Medium
                Accessible.name: row.entry.action === "use" ? "Use" : "Download"
                onClicked: row.entry.action === "use" ? sheetView.sheet.useModel(row.entry.id)
                                                          : sheetView.sheet.download(row.entry.id)
            }
            ProgressBar {
                visible: row.entry.action === "progress"
                Layout.preferredWidth: 60
                from: 0
                to: 1
                value: row.entry.progress
            }
            BusyIndicator {
                visible: row.entry.action === "spinner"
                running: visible
                Layout.preferredWidth: 60
                Layout.preferredHeight: 20
            }
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 4
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: sheetView.sheet.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Colors.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: sheetView.sheet.subtitle
                font.pixelSize: 12
                color: Colors.textSecondary
            }
        }

        RepeatedRows {
            Accessible.name: "Models"
            spacing: 8
            model: sheetView.sheet.rowItems
            delegate: DownloadSheetModelRow {
                required property var modelData
                item: modelData
            }
        }

        Text {
            Layout.fillWidth: true
            visible: sheetView.sheet.downloadError !== ""
            text: sheetView.sheet.downloadError
            font.pixelSize: 12
            color: Colors.systemRed
            wrapMode: Text.Wrap
        }

        Button {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            flat: true
            text: "Cancel"
            onClicked: sheetView.sheet.cancel()
        }
    }
}
