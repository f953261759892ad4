import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window's content: the first-run flow until it is finished, then
// the sidebar beside the selected page. The page host builds the page anew on
// every selection, so a page's own view state never outlives its visit.
Rectangle {
    id: view
    color: Colors.bg

    // The first-run flow stands alone until onboarding is done. Hiding the
    // window to the tray ends the flow; it starts afresh when the window
    // comes back.
    Loader {
        anchors.fill: parent
        active: !Navigation.showsMainLayout && view.Window.window !== null && view.Window.window.visible
        sourceComponent: Onboarding.canRunFlow() ? firstRun : firstRunWithoutModels
    }
    Component {
        id: firstRun
        OnboardingView {}
    }
    // Without a model manager there is no model step to offer.
    Component {
        id: firstRunWithoutModels
        Rectangle {
            color: Colors.bg
            Column {
                anchors.centerIn: parent
                spacing: 16
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Welcome to Wendle"
                    font.pixelSize: 24
                    font.bold: true
                    color: Colors.textPrimary
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Get Started"
                    Accessible.name: text
                    onClicked: Navigation.finishOnboarding()
                }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: Navigation.showsMainLayout

        Sidebar {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            UnsavedChangesBanner {
                Layout.fillWidth: true
                text: Navigation.unsavedChangesText
            }

            PermissionBanner {
                Layout.fillWidth: true
                visible: Navigation.showsMainLayout && model !== null && model.visible
            }

            // Which model listens and in which language, above every page
            // but the settings.
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.bottomMargin: 4
                Layout.rightMargin: 32
                visible: Navigation.currentPage !== "settings"
                Item { Layout.fillWidth: true }
                ModelLanguageBadge {
                    id: modelBadge
                    viewModel: Navigation.showsMainLayout ? Navigation.views.createModelPicker(modelBadge) : null
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Loader {
                    id: pageHost
                    anchors.fill: parent
                    active: Navigation.showsMainLayout
                    source: Navigation.viewUrl(Navigation.currentPage)
                    onLoaded: {
                        if (!item)
                            return
                        if (item.hasOwnProperty("title"))
                            item.title = Navigation.title(Navigation.currentPage)
                        // Pages whose model the app hands in.
                        if (Navigation.currentPage === "audioStudio" && typeof AudioStudio !== "undefined")
                            item.viewModel = AudioStudio
                        if (Navigation.currentPage === "feedback" && typeof Support !== "undefined")
                            item.model = Support.newFeedbackPage(item)
                    }
                }

                TTSPlaybackDock {
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    anchors.margins: 20
                    // Above the update toast while it shows.
                    anchors.bottomMargin: 20 + Navigation.sheets.dockBottomInset
                    Behavior on anchors.bottomMargin { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
                    viewModel: typeof TTSDock !== "undefined" ? TTSDock : null
                    accent: Colors.accent
                }
            }
        }
    }

    MainWindowOverlays {
        anchors.fill: parent
        visible: Navigation.showsMainLayout
    }

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Shortcut {
        sequence: "Ctrl+K"
        enabled: Navigation.showsMainLayout
        onActivated: CommandPalette.open("shortcut")
    }
}
