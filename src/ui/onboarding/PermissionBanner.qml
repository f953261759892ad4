import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Above every page: each permission dictation still lacks, with a button.
// Takes no space while everything is granted.
Item {
    id: banner
    property QtObject model: Onboarding.createBanner(banner)

    visible: model !== null && model.visible
    implicitHeight: visible ? box.implicitHeight + 16 : 0

    // On screen while the main pages and their window show: the banner
    // checks nothing during the first-run flow or from the tray.
    readonly property bool onScreen: parent !== null && parent.visible && Window.window !== null
                                     && Window.window.visible
    onOnScreenChanged: if (model) onScreen ? model.shown() : model.hidden()
    Component.onCompleted: if (model && onScreen) model.shown()
    Component.onDestruction: if (model) model.hidden()

    Rectangle {
        id: box
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        implicitHeight: rows.implicitHeight + 24
        radius: 12
        color: Qt.rgba(Colors.systemOrange.r, Colors.systemOrange.g, Colors.systemOrange.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(Colors.systemOrange.r, Colors.systemOrange.g, Colors.systemOrange.b, 0.3)

        RepeatedRows {
            id: rows
            Accessible.name: "Missing permissions"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8
            model: banner.model ? banner.model.rows : []
            delegate: RowLayout {
                required property var modelData
                spacing: 10
                Text {
                    text: "\u26A0"
                    font.pointSize: 13
                    color: Colors.systemOrange
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.message
                    wrapMode: Text.Wrap
                    font.pointSize: 12
                    color: Colors.textPrimary
                }
                Button {
                    text: modelData.buttonLabel
                    font.pointSize: 10
                    onClicked: banner.model.act(modelData.kind)
                    Accessible.name: modelData.buttonLabel
                }
            }
        }
    }
}
