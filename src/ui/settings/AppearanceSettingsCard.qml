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
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ColumnLayout { id: holder; Layout.fillWidth: true; spacing: 0 }
    }

    Section {
        heading: "APPEARANCE MODE"
        RepeatedRows {
            Accessible.name: "Appearance mode"
            columns: Math.max(1, count)
            spacing: 6
            model: card.viewModel.appearanceModes
            delegate: OptionButton {
                required property var modelData
                icon: modelData.icon
                title: modelData.title
                selected: card.viewModel.appearanceMode === modelData.value
                accentColor: card.viewModel.accentColor
                Accessible.name: "Appearance " + modelData.title
                onPicked: card.viewModel.pickAppearanceMode(modelData.value)
            }
        }
    }

    Section {
        heading: "WAVEFORM STYLE"
        RepeatedRows {
            Accessible.name: "Waveform style"
            columns: 4
            spacing: 6
            model: card.viewModel.waveformStyles
            delegate: OptionButton {
                required property var modelData
                stacked: true
                icon: modelData.icon
                title: modelData.title
                selected: card.viewModel.waveformStyle === modelData.value
                accentColor: card.viewModel.accentColor
                onPicked: card.viewModel.pickWaveformStyle(modelData.value)
            }
        }
    }

    Section {
        heading: "COLOR THEME"
        RepeatedRows {
            Accessible.name: "Color theme"
            columns: 4
            spacing: 8
            model: card.viewModel.colorThemes
            delegate: ThemeSwatch {
                required property var modelData
                title: modelData.title
                primary: modelData.primary
                secondary: modelData.secondary
                selected: card.viewModel.colorTheme === modelData.value
                onPicked: card.viewModel.pickColorTheme(modelData.value)
            }
        }
    }

    Section {
        heading: "APP ICON"
        RepeatedRows {
            Accessible.name: "App icon"
            columns: Math.max(1, count)
            spacing: 6
            model: card.viewModel.appIconStyles
            delegate: OptionButton {
                required property var modelData
                icon: modelData.icon
                title: modelData.title
                selected: card.viewModel.appIconStyle === modelData.value
                accentColor: card.viewModel.accentColor
                Accessible.name: "Icon " + modelData.title
                onPicked: card.viewModel.pickAppIconStyle(modelData.value)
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
            // The capsule's meter drawn larger, so the preview shows the
            // shapes the capsule will show.
            WaveformItem {
                objectName: "waveformPreview"
                x: 16
                y: 14
                width: parent.width - 32
                height: 56
                layoutSize: capsuleMeterSize
                style: card.viewModel.waveformStyle
                theme: card.viewModel.colorTheme
                level: card.viewModel.previewLevel
                running: true
            }
        }
    }
}
