import QtQuick
import QtQuick.Layouts

// The five tabs on a rounded track; the highlight slides to the chosen one.
Rectangle {
    id: bar
    property var tabs: []
    property string selectedTab: ""
    property color accentColor: "#007aff"
    signal tabPicked(string tab)

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6
    radius: 10
    color: Qt.rgba(Colors.surfaceLight.r, Colors.surfaceLight.g, Colors.surfaceLight.b, 0.6)
    border.width: 0.5
    border.color: Colors.border
    Accessible.role: Accessible.PageTabList

    Rectangle {
        id: highlight
        property Item target: null
        visible: target !== null
        x: target ? row.x + target.x : 0
        y: row.y
        width: target ? target.width : 0
        height: row.height
        radius: 7
        color: Qt.rgba(bar.accentColor.r, bar.accentColor.g, bar.accentColor.b, 0.10)
        // A quick spring that settles with the faintest overshoot.
        Behavior on x { ResponseSpring { response: 0.35; dampingFraction: 0.85; epsilon: 0.25 } }
        Behavior on width { ResponseSpring { response: 0.35; dampingFraction: 0.85; epsilon: 0.25 } }
    }

    Row {
        id: row
        x: 3
        y: 3
        spacing: 0
        Repeater {
            model: bar.tabs
            delegate: Item {
                id: tabButton
                required property string modelData
                readonly property bool selected: modelData === bar.selectedTab
                implicitWidth: label.implicitWidth + 28
                implicitHeight: label.implicitHeight + 14
                onSelectedChanged: if (selected) highlight.target = tabButton
                Component.onCompleted: if (selected) highlight.target = tabButton

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: tabButton.modelData
                    font.pixelSize: 12
                    font.weight: tabButton.selected ? Font.DemiBold : Font.Medium
                    color: tabButton.selected ? bar.accentColor : Colors.textSecondary
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: bar.tabPicked(modelData)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: bar.tabPicked(tabButton.modelData) }
            }
        }
    }
}
