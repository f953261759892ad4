import QtQuick
import QtQuick.Templates as T

// A segmented picker: the tabs side by side on one sunken track.
T.TabBar {
    id: control
    readonly property bool wendleStyled: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    spacing: 2
    padding: 3

    contentItem: ListView {
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        snapMode: ListView.SnapToItem
        highlightMoveDuration: 150
        highlightResizeDuration: 0
        highlightFollowsCurrentItem: true
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 40
        preferredHighlightEnd: width - 40
        highlight: Rectangle {
            radius: 6
            color: WendleTheme.colors.segmentSelected
            border.width: 0.5
            border.color: WendleTheme.colors.controlBorder
        }
    }
    background: Rectangle {
        radius: 8
        color: WendleTheme.colors.controlTrack
    }
}
