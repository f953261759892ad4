import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Settings page: the title and tab bar, and the chosen tab's cards in a
// scrolling column. A change of tab builds the column, and every card in it,
// anew.
Rectangle {
    id: page
    color: Colors.bg
    property string title: ""
    property var viewModel: Settings.createPage(page)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.topMargin: 40
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            spacing: 16
            Item { implicitHeight: 8 }
            Text {
                text: "Settings"
                font.pixelSize: 28
                font.bold: true
                color: Colors.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SettingsTabBar {
                tabs: page.viewModel ? page.viewModel.tabs : []
                selectedTab: page.viewModel ? page.viewModel.selectedTab : ""
                accentColor: page.viewModel ? page.viewModel.accentColor : "#007aff"
                onTabPicked: function(tab) { if (page.viewModel) page.viewModel.selectedTab = tab }
            }
        }

        Loader {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (page.viewModel ? page.viewModel.selectedTab : "") {
                case "Speech": return speechTab
                case "Voice": return voiceTab
                case "AI & Summaries": return aiTab
                case "Appearance": return appearanceTab
                case "About": return aboutTab
                }
                return null
            }
        }
    }

    // One scrolling column of cards, inset 32 on every side.
    component TabColumn: ScrollView {
        id: scroll
        default property alias cards: column.data
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 64
        ColumnLayout {
            id: column
            x: 32
            y: 32
            width: scroll.availableWidth - 64
            spacing: 24
        }
    }

    Component {
        id: speechTab
        TabColumn {
            SettingsCard {
                Layout.fillWidth: true
                title: "GENERAL"
                icon: "gear"
                GeneralSettingsCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "AUDIO HISTORY"
                icon: "waveform"
                AudioHistoryCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "HOTKEY"
                icon: "keyboard"
                HotkeySettingsCard {
                    id: hotkeys
                    Layout.fillWidth: true
                    viewModel: Settings.createHotkeys(hotkeys)
                }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "CLOUD SPEECH"
                icon: "cloud"
                CloudSpeechCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "MODELS"
                icon: "cpu"
                ModelSettingsCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "PERSONAL DICTIONARY"
                icon: "book"
                PersonalDictionaryView {
                    id: dictionary
                    Layout.fillWidth: true
                    viewModel: Settings.createDictionary(dictionary)
                }
            }
        }
    }

    Component {
        id: voiceTab
        TabColumn {
            SettingsCard {
                Layout.fillWidth: true
                title: "TEXT-TO-SPEECH"
                icon: "waveform"
                VoiceSettingsCard { Layout.fillWidth: true }
            }
        }
    }

    Component {
        id: aiTab
        TabColumn {
            SettingsCard {
                Layout.fillWidth: true
                title: "SUMMARIZATION"
                icon: "sparkles"
                SummarizationSettingsCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "STORAGE"
                icon: "folder"
                StorageSettingsCard { Layout.fillWidth: true }
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "GOOGLE DRIVE SYNC"
                icon: "cloud"
                DriveSyncCard { Layout.fillWidth: true }
            }
        }
    }

    Component {
        id: appearanceTab
        TabColumn {
            SettingsCard {
                Layout.fillWidth: true
                title: "APPEARANCE"
                icon: "paintbrush"
                AppearanceSettingsCard { Layout.fillWidth: true }
            }
        }
    }

    Component {
        id: aboutTab
        TabColumn {
            AboutSection {
                Layout.fillWidth: true
                pageModel: page.viewModel
            }
            SettingsCard {
                Layout.fillWidth: true
                title: "UPDATES & DATA"
                icon: "sync"
                UpdatesSettingsCard { Layout.fillWidth: true }
            }
        }
    }
}
