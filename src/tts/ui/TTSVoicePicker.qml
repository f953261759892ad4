import QtQuick
import QtQuick.Controls
import WendleStyle

// The compact voice menu: a section per provider with its voices, or a row
// that says they are loading, need a key or failed to load. The face is the
// chosen voice's name and a chevron; given less room than the name needs,
// the name is elided and the chevron stays, so it still reads as a menu.
AbstractButton {
    id: picker
    property var viewModel: null

    text: viewModel ? viewModel.faceText : ""
    font.pixelSize: 11
    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Voice: " + text
    onClicked: {
        if (viewModel) viewModel.warmAll()
        menu.open()
    }

    contentItem: Item {
        implicitWidth: face.implicitWidth + 4 + chevron.implicitWidth
        implicitHeight: Math.max(face.implicitHeight, chevron.implicitHeight)
        Text {
            id: face
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - 4 - chevron.width)
            text: picker.text
            font: picker.font
            elide: Text.ElideRight
            color: WendleTheme.colors.textPrimary
        }
        SymbolIcon {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            x: face.width + 4
            name: "chevron.down"
            size: 8
            color: WendleTheme.colors.textTertiary
        }
    }
    background: Rectangle {
        radius: 5
        color: Qt.rgba(WendleTheme.colors.surfaceLight.r, WendleTheme.colors.surfaceLight.g, WendleTheme.colors.surfaceLight.b,
                       picker.hovered || picker.down ? 1 : 0.6)
        border.width: picker.visualFocus ? 1.5 : 0
        border.color: WendleTheme.colors.accent
    }

    Menu {
        id: menu
        Repeater {
            model: picker.viewModel ? picker.viewModel.menuRows : []
            delegate: MenuItem {
                required property var modelData
                readonly property string kind: modelData.kind
                text: kind === "missingKey" || kind === "keyUnanswered" || kind === "loadFailed"
                    ? "\u26A0 " + modelData.text : modelData.text
                font.bold: kind === "header"
                enabled: kind !== "loading" && kind !== "header"
                checkable: kind === "voice"
                checked: kind === "voice" && modelData.checked === true
                onTriggered: {
                    if (kind === "voice")
                        picker.viewModel.choose(modelData.provider, modelData.id)
                    else
                        picker.viewModel.openSpeechSettings()
                }
            }
        }
    }
}
