import QtQuick
import Qt5Compat.GraphicalEffects

// The raised card of every screen: the elevated surface, a hairline border
// drawn inside the edge and a soft shadow. It adds no inset of its own: put
// already inset content in it and give it a corner radius.
Item {
    id: card
    required property real cornerRadius
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    DropShadow {
        anchors.fill: surface
        source: surface
        color: Colors.cardShadow
        radius: 8
        samples: 17
        horizontalOffset: 0
        verticalOffset: 2
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: card.cornerRadius
        color: Colors.surfaceElevated
    }

    Item {
        id: body
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 0.25
        radius: Math.max(0, card.cornerRadius - 0.25)
        color: "transparent"
        border.width: 0.5
        border.color: Colors.border
    }
}
