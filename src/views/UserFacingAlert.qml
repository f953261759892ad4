import QtQuick
import QtQuick.Controls

// A modal alert for an error, shown while the presenter's alertPresented is
// true; any button closes it.
Dialog {
    id: alert
    property QtObject presenter: null

    modal: true
    width: 400
    anchors.centerIn: parent
    title: presenter ? presenter.alertTitle : ""
    visible: presenter !== null && presenter.alertPresented
    closePolicy: Popup.CloseOnEscape
    onClosed: if (presenter) presenter.alertPresented = false

    contentItem: Label {
        text: alert.presenter ? alert.presenter.alertMessage : ""
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        Repeater {
            model: alert.presenter ? alert.presenter.alertButtons : []
            delegate: Button {
                required property var modelData
                required property int index
                text: modelData.label
                onClicked: alert.presenter.pressAlert(index)
            }
        }
    }
}
