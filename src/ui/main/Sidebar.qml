import QtQuick
import QtQuick.Layouts

// The fixed left column: name and logo, the page rows, the dictation status
// and the footer rows.
Rectangle {
    id: sidebar
    color: Colors.sidebar
    implicitWidth: 220

    Rectangle {
        anchors.right: parent.right
        width: 0.5
        height: parent.height
        color: Colors.border
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item { Layout.preferredHeight: 12 }

        RowLayout {
            Layout.topMargin: 24
            Layout.bottomMargin: 18
            Layout.leftMargin: 20
            Layout.rightMargin: 4
            spacing: 10
            Rectangle {
                implicitWidth: 30
                implicitHeight: 30
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Colors.accent }
                    GradientStop { position: 1; color: Colors.accentSecondary }
                }
                SymbolIcon { anchors.centerIn: parent; name: "waveform"; size: 15; color: "white" }
            }
            Text {
                text: "Wendle"
                font.pixelSize: 16
                font.bold: true
                color: Colors.textPrimary
            }
        }

        CommandPaletteSearchPill {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 14
            onActivated: CommandPalette.open("sidebar_pill")
        }

        RepeatedRows {
            Accessible.name: "Pages"
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            spacing: 2
            model: Navigation.navigationRows
            delegate: SidebarButton {
                required property var modelData
                title: modelData.title
                icon: modelData.icon
                selected: Navigation.currentPage === modelData.page
                onClicked: Navigation.currentPage = modelData.page
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 14
            spacing: 8
            Rectangle {
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: Navigation.dictationStatusColor
                // The dot's glow.
                Rectangle {
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    radius: 6.5
                    z: -1
                    color: Qt.rgba(parent.color.r, parent.color.g, parent.color.b, 0.25)
                }
            }
            Text {
                text: Navigation.dictationStatusText
                font.pixelSize: 10
                font.weight: Font.Medium
                font.family: "monospace"
                color: Colors.textTint(Navigation.dictationStatusColor)
                Accessible.role: Accessible.StaticText
                Accessible.name: "Status: " + text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            implicitHeight: 0.5
            color: Colors.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 2
            RepeatedRows {
                Accessible.name: "More pages"
                spacing: 2
                model: Navigation.footerRows
                delegate: SidebarButton {
                    required property var modelData
                    footer: true
                    title: modelData.title
                    icon: modelData.icon
                    selected: Navigation.currentPage === modelData.page
                    onClicked: Navigation.currentPage = modelData.page
                }
            }
            RowLayout {
                Layout.topMargin: 6
                Layout.leftMargin: 12
                spacing: 4
                SocialLinkButton {
                    url: "https://x.com/wendleapp"
                    label: "Wendle on X"
                    logo: XLogo { size: 13 }
                }
                SocialLinkButton {
                    url: "https://www.linkedin.com/company/wendle"
                    label: "Wendle on LinkedIn"
                    logo: LinkedInLogo { size: 14 }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
