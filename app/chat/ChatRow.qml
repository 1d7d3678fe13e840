import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// One chat of the sidebar: its stored title, highlighted while it is the open chat, which
// also shows a trash button that asks to delete it. Its menu asks to rename, clear or
// delete it; the shell's dialogs confirm.
SidebarRow {
    id: chatRow

    required property var modelData
    required property ChatViewModel viewModel
    required property ContentViewState viewState
    property string section

    readonly property bool isOpen: modelData.id === viewModel.selectedChatId

    objectName: "chatRow:" + section + ":" + modelData.title
    selected: isOpen
    onClicked: viewModel.selectChat(modelData.id)

    contentItem: Item {
        implicitHeight: 20
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (chatRow.isOpen ? 30 + 8 : 0)
            text: chatRow.modelData.title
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
            onClicked: chatRow.viewState.deleteTarget = chatRow.modelData
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    Menu {
        id: menu
        MenuItem {
            objectName: "renameChatItem"
            text: qsTr("Rename chat")
            onTriggered: chatRow.viewState.beginRename(chatRow.modelData)
        }
        MenuItem {
            text: qsTr("Clear chat")
            onTriggered: chatRow.viewState.clearTarget = chatRow.modelData
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Delete chat")
            palette.windowText: "#d70015"
            onTriggered: chatRow.viewState.deleteTarget = chatRow.modelData
        }
    }
}
