import QtQuick
import QtQuick.Layouts

// A compact orange strip inside a screen's content; its buttons run the
// error's fix actions through the presenter.
Rectangle {
    id: banner
    property QtObject presenter: null

    visible: presenter !== null && presenter.hasError
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Qt.rgba(Colors.systemOrange.r, Colors.systemOrange.g, Colors.systemOrange.b, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        Text {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            text: "\u26A0"
            font.pointSize: 14
            color: Colors.systemOrange
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: banner.presenter ? banner.presenter.title : ""
                font.pointSize: 12
                font.weight: Font.DemiBold
                color: Colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: banner.presenter ? banner.presenter.message : ""
                font.pointSize: 11
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
        }
        Item { Layout.minimumWidth: 8 }
        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            Repeater {
                model: banner.presenter ? banner.presenter.bannerButtons : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property color tint: modelData.primary ? Colors.accent : Colors.textSecondary
                    width: label.implicitWidth + 20
                    height: label.implicitHeight + 10
                    radius: 6
                    color: Qt.rgba(tint.r, tint.g, tint.b, modelData.primary ? 0.12 : 0.08)
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: modelData.label
                        font.pointSize: 11
                        font.weight: Font.Medium
                        color: parent.tint
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: banner.presenter.pressBanner(index)
                    }
                }
            }
        }
    }
}
