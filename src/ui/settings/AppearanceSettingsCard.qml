import QtQuick
import QtQuick.Layouts
import Wendle.Overlay

// The APPEARANCE card: appearance mode, waveform style, colour theme, icon
// style and a live preview of the waveform in the chosen theme.
ColumnLayout {
    id: card
    property var viewModel: Settings.createAppearance(card)
    spacing: 22

    // The preview animates only while on screen: the card shown and its
    // window visible (a window hidden to the tray keeps its page loaded).
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    onOnScreenChanged: if (viewModel) viewModel.setPreviewRunning(onScreen)
    Component.onCompleted: if (viewModel) viewModel.setPreviewRunning(onScreen)
    Component.onDestruction: if (viewModel) viewModel.setPreviewRunning(false)

    component Section: ColumnLayout {
        property string heading: ""
        default property alias body: holder.data
        Layout.fillWidth: true
        spacing: 10
        Text {
            text: parent.heading
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1
            color: Colors.textTertiary
        }
        ColumnLayout { id: holder; Layout.fillWidth: true; spacing: 0 }
    }

    Section {
        heading: "APPEARANCE MODE"
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                objectName: "fixedOptions"
                model: card.viewModel.appearanceModes
                OptionButton {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: modelData.icon
                    title: modelData.title
                    selected: card.viewModel.appearanceMode === modelData.value
                    accentColor: card.viewModel.accentColor
                    Accessible.name: "Appearance " + modelData.title
                    onPicked: card.viewModel.pickAppearanceMode(modelData.value)
                }
            }
        }
    }

    Section {
        heading: "WAVEFORM STYLE"
        GridLayout {
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 6
            rowSpacing: 6
            Repeater {
                objectName: "fixedOptions"
                model: card.viewModel.waveformStyles
                OptionButton {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    stacked: true
                    icon: modelData.icon
                    title: modelData.title
                    selected: card.viewModel.waveformStyle === modelData.value
                    accentColor: card.viewModel.accentColor
                    onPicked: card.viewModel.pickWaveformStyle(modelData.value)
                }
            }
        }
    }

    Section {
        heading: "COLOR THEME"
        GridLayout {
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 8
            rowSpacing: 8
            Repeater {
                objectName: "fixedOptions"
                model: card.viewModel.colorThemes
                ThemeSwatch {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: modelData.title
                    primary: modelData.primary
                    secondary: modelData.secondary
                    selected: card.viewModel.colorTheme === modelData.value
                    onPicked: card.viewModel.pickColorTheme(modelData.value)
                }
            }
        }
    }

    Section {
        heading: "APP ICON"
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                objectName: "fixedOptions"
                model: card.viewModel.appIconStyles
                OptionButton {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: modelData.icon
                    title: modelData.title
                    selected: card.viewModel.appIconStyle === modelData.value
                    accentColor: card.viewModel.accentColor
                    Accessible.name: "Icon " + modelData.title
                    onPicked: card.viewModel.pickAppIconStyle(modelData.value)
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: text !== ""
            text: card.viewModel.appIconNote
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Colors.textSecondary
        }
    }

    Section {
        heading: "PREVIEW"
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56 + 28
            radius: 14
            color: Colors.surfaceElevated
            border.width: 0.5
            border.color: Qt.rgba(card.viewModel.accentColor.r, card.viewModel.accentColor.g,
                                  card.viewModel.accentColor.b, 0.18)
            WaveformItem {
                x: 16
                y: 14
                width: parent.width - 32
                height: 56
                style: card.viewModel.waveformStyle
                theme: card.viewModel.colorTheme
                level: card.viewModel.previewLevel
                running: true
            }
        }
    }
}
