import QtQuick
import QtQuick.Layouts

// The hairline between two rows of a settings card.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 0.5
    color: Colors.border
}
