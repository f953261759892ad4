import QtQuick
import QtQuick.Controls

// A switch without a visible label; `name` is what assistive technology reads.
// `toggledByUser` carries the user's wish; the shown state follows `on`.
Switch {
    id: control
    property string name: ""
    property bool on: false
    signal toggledByUser(bool on)

    checked: on
    onToggled: {
        const wish = checked
        checked = Qt.binding(function() { return control.on })
        toggledByUser(wish)
    }
    Accessible.name: name
}
