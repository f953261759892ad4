import QtQuick
import QtQuick.Layouts

// One permission of the first-run flow: what is asked and a button, or, once
// granted, a confirmation. `instructions` turns it into the manual kind with
// numbered steps and a "Show in Files" button.
ColumnLayout {
    id: card
    property string icon: ""
    property string title: ""
    property string description: ""
    property var instructions: []
    property string note: ""
    property bool granted: false
    property string actionTitle: ""
    property color accentColor: Colors.accent
    signal actionRequested()
    signal revealRequested()

    readonly property bool manual: instructions.length > 0
    spacing: 18

    component Badge: Rectangle {
        property color tint: card.accentColor
        property string glyph: ""
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 64
        implicitHeight: 64
        radius: 32
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        SymbolIcon {
            anchors.centerIn: parent
            name: parent.glyph
            size: 28
            color: parent.tint
        }
    }

    Badge {
        tint: card.granted ? "#30d158" : card.accentColor
        glyph: card.granted ? "checkmark" : card.icon
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: card.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pointSize: 18
        font.bold: true
        color: Colors.textPrimary
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        visible: card.granted
        text: "Permission granted!"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pointSize: 13
        color: Colors.textSecondary
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 360
        visible: !card.granted && !card.manual
        text: card.description
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pointSize: 13
        color: Colors.textSecondary
    }
    RepeatedRows {
        Accessible.name: "Steps"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 420
        visible: !card.granted && card.manual
        spacing: 12
        model: card.instructions
        delegate: RowLayout {
            required property string modelData
            required property int index
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 22
                implicitHeight: 22
                radius: 11
                color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.7)
                Text {
                    anchors.centerIn: parent
                    text: index + 1
                    font.pointSize: 10
                    font.bold: true
                    color: "white"
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 386
                topPadding: 1
                text: modelData
                wrapMode: Text.Wrap
                font.pointSize: 13
                color: Colors.textSecondary
            }
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: !card.granted
        spacing: 12
        Rectangle {
            implicitWidth: actionLabel.implicitWidth + 40
            implicitHeight: actionLabel.implicitHeight + 20
            radius: height / 2
            color: card.accentColor
            Accessible.role: Accessible.Button
            Accessible.name: card.actionTitle
            Accessible.onPressAction: card.actionRequested()
            Text {
                id: actionLabel
                anchors.centerIn: parent
                text: card.actionTitle
                font.pointSize: 13
                font.weight: Font.DemiBold
                color: "white"
            }
            TapHandler { onTapped: card.actionRequested() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Rectangle {
            visible: card.manual
            implicitWidth: revealLabel.implicitWidth + 32
            implicitHeight: revealLabel.implicitHeight + 20
            radius: height / 2
            color: Colors.surfaceElevated
            border.color: Colors.border
            border.width: 0.5
            Accessible.role: Accessible.Button
            Accessible.name: "Show in Files"
            Accessible.onPressAction: card.revealRequested()
            Text {
                id: revealLabel
                anchors.centerIn: parent
                text: "Show in Files"
                font.pointSize: 13
                font.weight: Font.Medium
                color: Colors.textSecondary
            }
            TapHandler { onTapped: card.revealRequested() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 420
        visible: !card.granted && card.note.length > 0
        text: card.note
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pointSize: 11
        color: Colors.systemOrange
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        visible: !card.granted && card.manual
        text: "You can skip this step and set it up later from Settings.\nThis page will update automatically once granted."
        horizontalAlignment: Text.AlignHCenter
        lineHeight: 1.15
        font.pointSize: 10
        color: Colors.textTertiary
    }
}
