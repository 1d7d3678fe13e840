import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The managed output folder's row: choosing it makes it the work folder; its second button
// (and its menu) open it in the file manager.
Rectangle {
    id: managed

    required property ChatViewModel viewModel
    readonly property string folder: viewModel.managedFilesFolder

    implicitHeight: Math.max(pick.implicitHeight, 24) + 16
    radius: 8
    color: viewModel.activeWorkFolder === folder ? Theme.selection : "transparent"

    ToolTip.visible: area.hovered
    ToolTip.delay: 600
    ToolTip.text: folder
    HoverHandler { id: area }

    AbstractButton {
        id: pick
        x: 10
        width: parent.width - 20 - 24
        anchors.verticalCenter: parent.verticalCenter
        onClicked: managed.viewModel.selectWorkFolder(managed.folder)
        contentItem: SidebarLabel {
            symbol: "folder.fill"
            symbolColor: Theme.accent
            title: qsTr("Zorvy Files")
        }
        background: null
    }
    AbstractButton {
        x: parent.width - 10 - 24
        width: 24
        height: 24
        anchors.verticalCenter: parent.verticalCenter
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Open in File Manager")
        onClicked: WindowActions.openFolder(managed.folder)
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up.forward.app"
                size: 11
                color: Theme.textTertiary
            }
        }
        background: null
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    Menu {
        id: menu
        MenuItem {
            text: qsTr("Open in File Manager")
            onTriggered: WindowActions.openFolder(managed.folder)
        }
    }
}
