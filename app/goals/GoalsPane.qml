import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Goals

// The goals pane in place of the chat column: its header (with "Open sidebar" while the
// sidebar is hidden) above the goals screen.
Item {
    id: pane

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    Row {
        id: header
        x: 16
        y: 34
        height: 28 + 8
        spacing: 6
        IconButton {
            objectName: "openSidebarButton"
            visible: !pane.viewState.showSidebar
            anchors.verticalCenter: parent.verticalCenter
            symbol: "sidebar.leading"
            help: qsTr("Open sidebar")
            onClicked: pane.viewState.toggleSidebar()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Goals")
            color: Theme.textPrimary
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }
    QuestsView {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        viewModel: pane.viewModel.quests
    }
}
