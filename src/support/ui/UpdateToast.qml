import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The update card at the bottom-trailing corner of the window.
Rectangle {
    id: toast
    property QtObject model: null
    readonly property string kind: model ? model.kind : "none"
    readonly property color iconColor: kind === "upToDate" ? "#34C759"
                                     : kind === "error" ? Qt.rgba(1.0, 0.3, 0.3, 1.0) : Colors.accent

    visible: model !== null && model.visible
    // A screen reader announces the card as one alert, its title and then its
    // full text, which the card itself may cut to one line.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: model ? model.title : ""
    Accessible.description: model ? model.subtitle : ""
    implicitWidth: Math.min(400, row.implicitWidth + 28)
    implicitHeight: row.implicitHeight + 32
    radius: 14
    color: Colors.surface
    border.color: Colors.border
    border.width: 0.5

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        anchors.topMargin: 18
        spacing: 12

        Rectangle {
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: Qt.rgba(toast.iconColor.r, toast.iconColor.g, toast.iconColor.b, 0.12)
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                running: toast.model !== null && toast.model.showsSpinner
                visible: running
            }
            Text {
                anchors.centerIn: parent
                text: toast.model ? toast.model.symbol : ""
                font.pointSize: 15
                color: toast.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                text: toast.model ? toast.model.title : ""
                font.pointSize: 13
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                visible: toast.kind !== "downloading"
                text: toast.model ? toast.model.subtitle : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: 12
                color: Colors.textSecondary
            }
            RowLayout {
                visible: toast.kind === "downloading"
                spacing: 8
                Rectangle {
                    id: track
                    Layout.fillWidth: true
                    implicitHeight: 4
                    radius: 2
                    color: Colors.surfaceElevated
                    Rectangle {
                        height: parent.height
                        radius: 2
                        width: Math.max(4, track.width * (toast.model ? toast.model.progress : 0))
                        color: Colors.accent
                    }
                }
                Text {
                    Layout.preferredWidth: 32
                    horizontalAlignment: Text.AlignRight
                    text: toast.model ? toast.model.percentText : "0%"
                    font.family: "monospace"
                    font.pointSize: 11
                    color: Colors.textTertiary
                }
            }
        }
        Item { Layout.minimumWidth: 8 }
        Row {
            visible: toast.model !== null && toast.model.showsActions
            spacing: 6
            Button { text: "Changelog"; flat: true; onClicked: toast.model.openChangelog() }
            Button { text: "Install"; highlighted: true; onClicked: toast.model.install() }
        }
    }
    Button {
        visible: toast.model !== null && toast.model.showsClose
        anchors.top: parent.top
        anchors.right: parent.right
        text: "\u2715"
        flat: true
        onClicked: toast.model.close()
    }
}
