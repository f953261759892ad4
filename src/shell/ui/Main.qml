import QtQuick
import QtQuick.Controls

// The main window. It starts hidden: the app shows it once the start-up
// wiring is listening for its first showing.
ApplicationWindow {
    id: window
    title: "Wendle"
    width: 1060
    height: 680
    visible: false
    color: Colors.windowBackground

    MainWindowView {
        anchors.fill: parent
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: App.openSettings()
    }
}
