import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// One chat of the sidebar: its stored title, highlighted while it is the open chat, which
// also shows a trash button that asks to delete it. A right click asks the sidebar for its
// menu (rename, clear or delete); the shell's dialogs confirm.
SidebarRow {
    id: chatRow

    // The chat's map (id, title, createdAt, updatedAt).
    required property var chat
    required property ChatViewModel viewModel
    required property ContentViewState viewState
    property string sectionName

    signal menuRequested()

    readonly property bool isOpen: chat.id === viewModel.selectedChatId

    objectName: "chatRow:" + sectionName + ":" + chat.title
    selected: isOpen
    onClicked: viewModel.selectChat(chat.id)

    contentItem: Item {
        implicitHeight: 20
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (chatRow.isOpen ? 30 + 8 : 0)
            text: chatRow.chat.title
            elide: Text.ElideRight
            color: chatRow.isOpen ? Theme.textPrimary : Theme.textSecondary
            font.pixelSize: 13
        }
        IconButton {
            objectName: "trashButton"
            visible: chatRow.isOpen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 20
            symbol: "trash"
            onClicked: chatRow.viewState.deleteTarget = chatRow.chat
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: chatRow.menuRequested()
    }
}
