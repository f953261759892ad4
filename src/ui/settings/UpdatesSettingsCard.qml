import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The UPDATES & DATA card: update check, automatic installs, usage data and
// the media download tool; a build without an update feed says instead, once,
// that the package manager updates Wendle.
ColumnLayout {
    id: card
    property var viewModel: Settings.createUpdates(card)
    spacing: 0

    SettingsRow {
        title: "App Updates"
        Button {
            visible: card.viewModel.updateChecksOffered
            text: "Check for Updates\u2026"
            onClicked: card.viewModel.checkForUpdates()
        }
        // Where the check would be: why there is none.
        Text {
            visible: !card.viewModel.updateChecksOffered
            Layout.fillWidth: true
            text: card.viewModel.appUpdatesDetail
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            Accessible.name: text
        }
    }
    SettingsDivider { visible: card.viewModel.updateChecksOffered }
    SettingsRow {
        visible: card.viewModel.updateChecksOffered
        title: "Install Updates Automatically"
        detail: card.viewModel.installAutomaticallyDetail
        SettingsSwitch {
            name: "Install Updates Automatically"
            enabled: card.viewModel.canInstallAutomatically
            on: card.viewModel.installAutomatically
            onToggledByUser: function(on) { card.viewModel.installAutomatically = on }
        }
    }
    SettingsDivider {}
    SettingsRow {
        title: "Send Usage Data"
        detail: card.viewModel.usageDataOffered ? card.viewModel.usageDataDetail : ""
        SettingsSwitch {
            visible: card.viewModel.usageDataOffered
            name: "Send Usage Data"
            on: card.viewModel.sendUsageData
            onToggledByUser: function(on) { card.viewModel.sendUsageData = on }
        }
        // Where the switch would be: why there is none.
        Text {
            visible: !card.viewModel.usageDataOffered
            Layout.fillWidth: true
            text: card.viewModel.usageDataDetail
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            Accessible.name: text
        }
    }
    SettingsDivider {}
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 6
        Text { text: "yt-dlp"; font.pixelSize: 10; color: Colors.textTertiary }
        Text {
            text: card.viewModel.mediaToolVersion
            font.pixelSize: 10
            font.family: "monospace"
            color: Colors.textTertiary
            Accessible.name: "yt-dlp " + text
        }
        Item { Layout.fillWidth: true }
        Text {
            // Not pressable while a check runs.
            enabled: !card.viewModel.checkingMediaTool
            text: card.viewModel.mediaToolAction
            font.pixelSize: 10
            color: enabled ? card.viewModel.accentColor : Colors.textTertiary
            Accessible.role: Accessible.Button
            Accessible.name: text + " yt-dlp"
            Accessible.onPressAction: card.viewModel.updateMediaTool()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: card.viewModel.updateMediaTool() }
        }
    }
    // What the last press of the link led to; wraps under the row.
    SettingsNotice {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        text: card.viewModel.mediaToolStatus
        textColor: card.viewModel.mediaToolFailed ? Colors.systemOrange : Colors.textSecondary
    }
}
