import QtQuick

// Stands for a page whose screens are not built yet: its title, centred.
Rectangle {
    property string title: ""
    color: Colors.bg

    Text {
        anchors.centerIn: parent
        text: parent.title
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: Colors.textTertiary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
