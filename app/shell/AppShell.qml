import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat
import Zorvy.Ui

// The working window: the sidebar (260 wide, hidden below 700 by the width rule or by
// hand) beside the main column, which is the goals pane or the chat column.
Item {
    id: appShell

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    // The first layout places the sidebar at once; later changes move it.
    property bool laidOut: false
    onWidthChanged: viewState.adaptSidebar(width)
    Component.onCompleted: {
        viewState.adaptSidebar(width)
        laidOut = true
    }

    // The sidebar moves in from and out to the leading edge, and the main column follows it,
    // in 0.18 s (ease-in-out): the width rule, the sidebar's own button and the top bar's.
    Rectangle {
        id: sidebarArea
        objectName: "sidebarArea"
        x: appShell.viewState.showSidebar ? 0 : -width
        Behavior on x {
            enabled: appShell.laidOut
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
        visible: x > -width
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
        x: sidebarArea.x + sidebarArea.width
        width: Math.max(360, parent.width - x)
        height: parent.height
        color: Theme.chat

        // The goals pane (and its screen family) is read when it is first shown.
        Loader {
            id: pane
            anchors.fill: parent
            readonly property bool goalsShown: appShell.viewModel.activePane === ChatViewModel.MainPane.quests
            onGoalsShownChanged: show()
            Component.onCompleted: show()
            function show() {
                if (goalsShown) setSource("../Goals/GoalsPane.qml", {viewModel: appShell.viewModel, viewState: appShell.viewState})
                else sourceComponent = chat
            }
        }
        Component {
            id: chat
            ChatColumn {
                viewModel: appShell.viewModel
                viewState: appShell.viewState
            }
        }
        // Below the top bar, over the chat or the goals.
        NoticeBanner {
            y: 60
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 32, 620)
            viewModel: appShell.viewModel
        }
    }
}
