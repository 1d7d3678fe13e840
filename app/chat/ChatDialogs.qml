import QtQuick
import QtQuick.Controls
import Zorvy.ViewModel

// The rename, delete and clear confirmations. Each shows while its target is set; its
// confirming button calls the view model and clears the target, any other way of closing
// (Cancel, Escape) only clears the target.
Item {
    id: dialogs

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    Connections {
        target: dialogs.viewState
        function onRenameTargetChanged() { dialogs.follow(rename, dialogs.viewState.renameTarget) }
        function onDeleteTargetChanged() { dialogs.follow(remove, dialogs.viewState.deleteTarget) }
        function onClearTargetChanged() { dialogs.follow(clear, dialogs.viewState.clearTarget) }
    }
    function follow(dialog: Dialog, target: var) {
        if (target !== null && target !== undefined) dialog.open()
        else dialog.close()
    }

    Dialog {
        id: rename
        objectName: "renameDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Rename chat")
        // Closing in any way but the confirming button (Cancel, Escape) only drops the target.
        onClosed: dialogs.viewState.dismissRename()
        // The name is typed at once, over the whole old name.
        onOpened: {
            renameField.forceActiveFocus()
            renameField.selectAll()
        }

        // The dialog sizes itself to its content's implicit width: the field's width is that.
        TextField {
            id: renameField
            objectName: "renameField"
            implicitWidth: 280
            placeholderText: qsTr("Chat name")
            text: dialogs.viewState.renameTitle
            onTextEdited: dialogs.viewState.renameTitle = text
            onAccepted: dialogs.viewState.confirmRename()
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            Button {
                objectName: "renameSave"
                text: qsTr("Save")
                onClicked: dialogs.viewState.confirmRename()
            }
            Button {
                text: qsTr("Cancel")
                onClicked: dialogs.viewState.dismissRename()
            }
        }
    }

    Dialog {
        id: remove
        objectName: "deleteDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this chat?")
        // The message wraps at this width; the dialog does not size itself to the wrapped text.
        contentWidth: 320
        // Closing in any way but the confirming button (Cancel, Escape) only drops the target.
        onClosed: dialogs.viewState.dismissDelete()

        Label {
            width: 320
            wrapMode: Text.Wrap
            text: qsTr("The conversation and its messages will be permanently removed.")
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            Button {
                objectName: "deleteConfirm"
                text: qsTr("Delete")
                palette.buttonText: "#d70015"
                onClicked: dialogs.viewState.confirmDelete()
            }
            Button {
                text: qsTr("Cancel")
                onClicked: dialogs.viewState.dismissDelete()
            }
        }
    }

    Dialog {
        id: clear
        objectName: "clearDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Clear this chat?")
        // The message wraps at this width; the dialog does not size itself to the wrapped text.
        contentWidth: 320
        // Closing in any way but the confirming button (Cancel, Escape) only drops the target.
        onClosed: dialogs.viewState.dismissClear()

        Label {
            width: 320
            wrapMode: Text.Wrap
            text: qsTr("The chat stays in Recents, but all of its messages are removed.")
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            Button {
                objectName: "clearConfirm"
                text: qsTr("Clear")
                palette.buttonText: "#d70015"
                onClicked: dialogs.viewState.confirmClear()
            }
            Button {
                text: qsTr("Cancel")
                onClicked: dialogs.viewState.dismissClear()
            }
        }
    }
}
