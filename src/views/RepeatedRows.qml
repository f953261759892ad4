import QtQuick
import QtQuick.Layouts

// The items a model makes, one under another (or in `columns` columns of
// equal width), each as wide as its column and as tall as its content, and
// the whole as tall as its items. Every repeated list of the app goes through
// it; a Repeater never sits directly in a layout, since on Qt 6.4 a layout
// whose Repeater changes its model while it arranges reads the freed items.
//
// A positioner has no size of its own until its items have one, and a layout
// gives no size at all to a child that has none (nor to a nested layout that
// holds only such children): the items, which take their width from this
// grid, would stay zero wide, and a positioner stacks no item of zero size,
// so they would all lie at its top. The minimum size below makes the layout
// give the grid its width from the first pass on.
Grid {
    id: list
    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property alias count: repeater.count
    // Grid reads an unset column spacing (-1) as `spacing`.
    readonly property real columnGap: columnSpacing >= 0 ? columnSpacing : spacing
    readonly property real itemWidth: Math.max(0, (width - columnGap * (columns - 1)) / Math.max(1, columns))

    function itemAt(index) { return repeater.itemAt(index) }

    columns: 1
    visible: count > 0
    Layout.fillWidth: true
    Layout.minimumWidth: 1
    Layout.minimumHeight: 1
    Accessible.role: Accessible.List

    Repeater {
        id: repeater
        onItemAdded: function(index, item) {
            item.width = Qt.binding(function() { return list.itemWidth })
        }
    }
}
