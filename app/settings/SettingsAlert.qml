import QtQuick
import QtQuick.Controls
import Zorvy.Controls

// A modal confirmation over the settings window, the destructive button first.
//   title: string        — shown as given (callers pass qsTr texts)
//   message: string      — shown as given below the title, wrapping
//   confirmText: string  — the destructive button's text (in the destructive red)
//   confirmed()          — emitted when the destructive button is pressed; the alert closes
// "Cancel" (and Escape) only close it. Open it with `open()`; `opened`/`closed` as Dialog.
Dialog {
    id: alert

    property string message
    property string confirmText
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    contentWidth: 340

    // The settings window is a plain Window with no palette of its own: the alert takes the
    // Theme's colours itself, so it follows the appearance.
    palette.window: Theme.elevated
    palette.windowText: Theme.textPrimary
    palette.base: Theme.input
    palette.text: Theme.textPrimary
    palette.button: Theme.hover
    palette.buttonText: Theme.textPrimary
    palette.light: Theme.hover
    palette.midlight: Theme.selection
    palette.mid: Theme.hover
    palette.dark: Theme.border

    Label {
        objectName: "alertMessage"
        width: 340
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: alert.message
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 12
        spacing: 8
        Button {
            objectName: "alertConfirm"
            text: alert.confirmText
            palette.buttonText: SystemColors.destructive
            onClicked: {
                alert.close()
                alert.confirmed()
            }
        }
        Button {
            objectName: "alertCancel"
            text: qsTr("Cancel")
            onClicked: alert.close()
        }
    }
}
