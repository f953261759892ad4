import QtQuick

// The pointing hand over a clickable control; the pointer returns to the
// arrow when the control goes away while under it.
HoverHandler {
    cursorShape: Qt.PointingHandCursor
}
