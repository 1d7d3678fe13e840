import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The chat pane: the top bar (sidebar and new-chat buttons while the sidebar is hidden, the
// model picker, the conversation menu of a saved chat and the "Local" badge), the empty
// state with its starters or the transcript, and the composer.
Item {
    id: column

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    readonly property var openChat: viewState.openChat

    Item {
        id: topBar
        objectName: "topBar"
        width: parent.width
        y: column.viewState.showSidebar ? 0 : 22
        // With the sidebar's move (0.18 s, ease-in-out).
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        height: 52

        // Placed by bindings rather than a Row: a Row moves its children only when it is next
        // polished, after the frame's hover check, so the picker would keep a hover taken
        // where the pointer was before the sidebar hid.
        Item {
            x: 14
            height: parent.height
            IconButton {
                id: openSidebar
                objectName: "topOpenSidebar"
                visible: !column.viewState.showSidebar
                anchors.verticalCenter: parent.verticalCenter
                symbol: "sidebar.leading"
                help: qsTr("Open sidebar")
                onClicked: column.viewState.toggleSidebar()
            }
            IconButton {
                id: topNewChat
                objectName: "topNewChat"
                visible: !column.viewState.showSidebar
                x: openSidebar.width + 8
                anchors.verticalCenter: parent.verticalCenter
                symbol: "square.and.pencil"
                help: qsTr("New chat")
                onClicked: column.viewModel.newChat()
            }
            ModelPicker {
                x: column.viewState.showSidebar ? 0 : topNewChat.x + topNewChat.width + 8
                anchors.verticalCenter: parent.verticalCenter
                viewModel: column.viewModel
                viewState: column.viewState
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            IconButton {
                id: conversationButton
                objectName: "conversationMenuButton"
                visible: column.openChat !== null && column.openChat !== undefined
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                symbol: "ellipsis"
                help: qsTr("Conversation actions")
                onClicked: conversationMenu.popup(conversationButton, 0, height)
                Menu {
                    id: conversationMenu
                    MenuItem {
                        text: qsTr("Rename chat")
                        onTriggered: column.viewState.beginRename(column.openChat)
                    }
                    MenuItem {
                        text: qsTr("Clear chat")
                        onTriggered: column.viewState.clearTarget = column.openChat
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Delete chat")
                        palette.windowText: "#d70015"
                        onTriggered: column.viewState.deleteTarget = column.openChat
                    }
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 18
                height: badge.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                Row {
                    id: badge
                    anchors.centerIn: parent
                    spacing: 5
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock.fill"
                        size: 10
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Local")
                        color: Theme.accent
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    Item {
        id: middle
        anchors.top: topBar.bottom
        anchors.bottom: composer.top
        width: parent.width

        EmptyState {
            objectName: "emptyState"
            // Not while a chosen chat is still being read: its transcript follows.
            visible: column.viewModel.messages.count === 0 && !column.viewModel.isOpeningChat
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            viewModel: column.viewModel
            viewState: column.viewState
        }
        Transcript {
            visible: column.viewModel.messages.count > 0
            anchors.fill: parent
            viewModel: column.viewModel
            viewState: column.viewState
        }
    }

    Composer {
        id: composer
        anchors.bottom: parent.bottom
        width: parent.width
        viewModel: column.viewModel
        viewState: column.viewState
    }
}
