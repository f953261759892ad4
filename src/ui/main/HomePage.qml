import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The home page: greeting, the latest failure, statistics, the year of activity with the
// shortcuts, the language warning, the latest dictations and the scratchpad.
Rectangle {
    id: page
    color: Colors.bg
    property string title: ""
    property var viewModel: Navigation.views.createHome(page)

    Component.onCompleted: if (viewModel) viewModel.pageShown()
    Component.onDestruction: if (viewModel) viewModel.pageHidden()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            x: 32
            width: scroll.availableWidth - 64
            spacing: 24

            Item { Layout.preferredHeight: 40 }

            ColumnLayout {
                spacing: 5
                Text {
                    text: page.viewModel ? page.viewModel.greeting : ""
                    font.pixelSize: 28
                    font.bold: true
                    color: Colors.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: page.viewModel ? page.viewModel.readiness : ""
                    // It may name a folder, a path with no blanks to break at.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.pixelSize: 13
                    color: Colors.textTertiary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ErrorNotice {
                Layout.fillWidth: true
                text: page.viewModel ? page.viewModel.errorNotice : ""
                onDismissed: page.viewModel.dismissErrorNotice()
            }

            ModelSetupBanner {
                Layout.fillWidth: true
                viewModel: page.viewModel ? page.viewModel.setupBanner : null
            }

            ReviewNudgeCard {
                Layout.fillWidth: true
                visible: page.viewModel ? page.viewModel.showReviewCard : false
                viewModel: page.viewModel
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                StatCard {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Today's Dictations"
                    value: page.viewModel ? page.viewModel.todayValue : ""
                    detail: page.viewModel ? page.viewModel.todayDetail : ""
                    accentColor: Colors.accent
                }
                StatCard {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Words Transcribed"
                    value: page.viewModel ? page.viewModel.wordsValue : ""
                    detail: page.viewModel ? page.viewModel.wordsDetail : ""
                    accentColor: Colors.accentSecondary
                }
                StatCard {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: "Time Saved"
                    value: page.viewModel ? page.viewModel.timeSavedValue : ""
                    detail: "vs typing manually"
                    accentColor: Colors.successGreen
                }
            }

            // The hero card: the heat-map and the two shortcuts.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: hero.implicitHeight + 40
                radius: 18
                color: Colors.surfaceElevated
                border.width: 0.5
                border.color: Colors.border
                ColumnLayout {
                    id: hero
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14
                    ActivityHeatMapView {
                        Layout.fillWidth: true
                        viewModel: page.viewModel ? page.viewModel.heatMap : null
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        HotkeyBadge { keys: page.viewModel ? page.viewModel.pushToTalkBadge : "" }
                        HotkeyBadge { keys: page.viewModel ? page.viewModel.handsFreeBadge : "" }
                    }
                }
            }

            // The selected language has no usable model.
            Rectangle {
                Layout.fillWidth: true
                visible: page.viewModel ? page.viewModel.languageWarning.length > 0 : false
                implicitHeight: warningRow.implicitHeight + 24
                radius: 10
                color: Qt.rgba(1, 0.6, 0, 0.10)
                border.width: 0.5
                border.color: Qt.rgba(1, 0.6, 0, 0.25)
                RowLayout {
                    id: warningRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    SymbolIcon { name: "warning"; size: 12; color: "orange" }
                    Text {
                        Layout.fillWidth: true
                        text: page.viewModel ? page.viewModel.languageWarning : ""
                        font.pixelSize: 12
                        color: Colors.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Button {
                        text: page.viewModel ? page.viewModel.languageWarningAction : ""
                        Accessible.name: text
                        onClicked: page.viewModel.openSettings()
                    }
                }
            }

            RecentActivity {
                Layout.fillWidth: true
                viewModel: page.viewModel
            }

            ScratchpadSection {
                Layout.fillWidth: true
                viewModel: page.viewModel
            }

            Item { Layout.preferredHeight: 8 }
        }
    }
}
