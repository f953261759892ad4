import QtQuick

// The cards of the API page: the raised surface with a hairline outline,
// padded 16 around its column.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    radius: 12
    color: Colors.surfaceElevated
    border.color: Colors.border
    border.width: 0.5
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
    }
}
