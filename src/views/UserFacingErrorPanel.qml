import QtQuick
import QtQuick.Layouts

// A centred block for a screen whose whole content is the failure.
Rectangle {
    id: panel
    property QtObject presenter: null

    visible: presenter !== null && presenter.hasError
    color: Colors.bg

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 480)
        spacing: 14

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u26A0"
            font.pointSize: 40
            color: Qt.rgba(Colors.systemRed.r, Colors.systemRed.g, Colors.systemRed.b, 0.6)
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.presenter ? panel.presenter.title : ""
            font.pointSize: 16
            font.weight: Font.DemiBold
            color: Colors.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 440
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.presenter ? panel.presenter.message : ""
            font.pointSize: 13
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Repeater {
                model: panel.presenter ? panel.presenter.panelButtons : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property color tint: modelData.primary ? Colors.accent : Colors.textSecondary
                    width: content.implicitWidth + 32
                    height: content.implicitHeight + 16
                    radius: 8
                    color: modelData.primary ? Qt.rgba(tint.r, tint.g, tint.b, 0.12) : "transparent"
                    border.width: modelData.primary ? 0 : 1
                    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.25)
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            visible: modelData.retryArrow
                            text: "\u21BB"
                            font.pointSize: 12
                            color: Colors.textSecondary
                        }
                        Text {
                            text: modelData.label
                            font.pointSize: 13
                            font.weight: Font.Medium
                            color: parent.parent.tint
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: panel.presenter.pressPanel(index)
                    }
                }
            }
        }
    }
}
