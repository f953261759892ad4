import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The scratchpad: free text kept in a file, with a Clear button.
ColumnLayout {
    id: section
    property var viewModel: null
    readonly property var pad: viewModel ? viewModel.scratchpad : null
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Text {
            text: "SCRATCHPAD"
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1.0
            color: Colors.textTertiary
        }
        Item { Layout.fillWidth: true }
        Button {
            visible: section.pad ? section.pad.text.length > 0 : false
            text: "Clear"
            Accessible.name: "Clear scratchpad"
            onClicked: section.pad.clear()
        }
    }

    GlassCard {
        Layout.fillWidth: true
        Layout.minimumHeight: 140
        implicitHeight: Math.max(140, editor.implicitHeight)
        cornerRadius: 14

        TextArea {
            id: editor
            anchors.fill: parent
            padding: 14
            background: null
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: Colors.textPrimary
            placeholderText: section.viewModel ? section.viewModel.scratchPlaceholder : ""
            placeholderTextColor: Qt.rgba(Colors.textTertiary.r, Colors.textTertiary.g, Colors.textTertiary.b, 0.4)
            text: section.pad ? section.pad.text : ""
            Accessible.name: "Scratchpad"
            onTextChanged: if (section.pad && section.pad.text !== text) section.pad.text = text
        }
    }
}
