import QtQuick
import Zorvy.Ui

// The working window: the sidebar (260 wide, hidden below 700 by the width rule or by
// hand) beside the main column, which is the goals pane or the chat column.
Item {
    id: appShell

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    onWidthChanged: viewState.adaptSidebar(width)
    Component.onCompleted: viewState.adaptSidebar(width)

    Rectangle {
        id: sidebarArea
        objectName: "sidebarArea"
        visible: appShell.viewState.showSidebar
        width: appShell.viewState.sidebarWidth
        height: parent.height
        color: Theme.sidebar

        Sidebar {
            anchors.fill: parent
            viewModel: appShell.viewModel
            viewState: appShell.viewState
        }
    }

    Rectangle {
        objectName: "mainColumn"
        x: sidebarArea.visible ? sidebarArea.width : 0
        width: Math.max(360, parent.width - x)
        height: parent.height
        color: Theme.chat

        Loader {
            anchors.fill: parent
            sourceComponent: appShell.viewModel.activePane === ChatViewModel.MainPane.quests ? goals : chat
        }
        Component {
            id: goals
            GoalsPane {
                viewModel: appShell.viewModel
                viewState: appShell.viewState
            }
        }
        Component {
            id: chat
            ChatColumn {
                viewModel: appShell.viewModel
                viewState: appShell.viewState
            }
        }
    }
}
