import QtQuick
import QtQuick.Layouts

// The top of the About tab: the app's name and version and its links.
ColumnLayout {
    id: about
    property var pageModel: null
    spacing: 0

    component LinkButton: Item {
        id: link
        property string icon: ""
        property string text: ""
        signal activated()
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        implicitHeight: label.implicitHeight + 8
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: link.activated()
        RowLayout {
            id: label
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon { name: link.icon; size: 12; color: about.pageModel ? about.pageModel.accentColor : Colors.accent }
            Text {
                text: link.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: about.pageModel ? about.pageModel.accentColor : Colors.accent
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: link.activated() }
    }

    // Centred in the section's own layout, as the links are: a layout nested
    // in this one kept its first, narrow width and drew them at the left.
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        text: "Wendle"
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Colors.textPrimary
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        Layout.bottomMargin: 12
        text: about.pageModel ? about.pageModel.versionText : ""
        font.pixelSize: 12
        color: Colors.textSecondary
        Accessible.name: text
    }

    LinkButton {
        visible: about.pageModel ? about.pageModel.showsWhatsNew : false
        icon: "sparkles"
        text: "What's New"
        onActivated: about.pageModel.openWhatsNew()
    }
    LinkButton {
        icon: "star"
        text: "Rate Wendle"
        onActivated: if (about.pageModel) about.pageModel.rate()
    }
    LinkButton {
        icon: "play.rectangle.fill"
        text: "Watch Tutorials"
        onActivated: about.pageModel.openTutorials()
    }
}
