import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Wendle"
    width: 1060
    height: 680
    visible: true
}
