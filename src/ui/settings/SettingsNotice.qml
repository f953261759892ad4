import QtQuick

// A line a settings card shows only at times (a download that failed). The
// layout keeps this item all along and only its height changes: an item of a
// card's layout that turns visible after the card was laid out is not placed
// by Qt 6.4 and is drawn at the card's top, over its first row.
Item {
    id: notice
    property string text: ""
    property color textColor: Colors.textTint(Colors.systemOrange)

    implicitHeight: text.length > 0 ? line.implicitHeight : 0
    Accessible.ignored: text.length === 0

    Text {
        id: line
        width: notice.width
        visible: notice.text.length > 0
        text: notice.text
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: notice.textColor
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
