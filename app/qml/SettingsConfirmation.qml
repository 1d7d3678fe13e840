import QtQuick
import QtQuick.Controls
import Zorvy.Ui

// The confirmation in front of a destructive settings action.
//   title, message: string — shown translated
//   confirmText: string    — the destructive button's text, shown translated, in red
//   confirmed()            — emitted when the destructive button is pressed (the dialog closes)
// Its buttons are the destructive action first and "Cancel" second; every way of closing
// (either button, Escape) closes it, and only the destructive button emits `confirmed`.
Dialog {
    id: dialog

    property string message
    property string confirmText
    signal confirmed()

    anchors.centerIn: parent
    modal: true
    // The message wraps at this width; the dialog does not size itself to the wrapped text.
    contentWidth: 320

    Label {
        width: 320
        wrapMode: Text.Wrap
        text: qsTr(dialog.message)
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 12
        spacing: 8
        Button {
            objectName: "confirmationConfirm"
            text: qsTr(dialog.confirmText)
            palette.buttonText: SystemColors.destructive
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
        Button {
            objectName: "confirmationCancel"
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
    }
}
