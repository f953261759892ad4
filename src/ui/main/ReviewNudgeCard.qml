import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asks for a review once the user has dictated a while.
GlassCard {
    id: card
    property var viewModel: null
    cornerRadius: 12
    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14
        SymbolIcon { name: "star"; size: 20; color: "gold" }
        ColumnLayout {
            spacing: 2
            Text { text: "Enjoying Wendle?"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Colors.textPrimary }
            Text { text: "Tap to let us know how we're doing"; font.pixelSize: 12; color: Colors.textSecondary }
        }
        Item { Layout.fillWidth: true }
        Button {
            text: "Rate"
            Accessible.name: text
            onClicked: if (card.viewModel) card.viewModel.rateReview()
        }
        Button {
            flat: true
            text: "\u2715"
            Accessible.name: "Dismiss"
            onClicked: if (card.viewModel) card.viewModel.dismissReview()
        }
    }
}
