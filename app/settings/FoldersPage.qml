import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The folders page: the folders the agent may read and change, each with "Remove", and
// "Allow a folder…", which opens the folder chooser.
Column {
    id: page

    required property ChatViewModel viewModel

    width: parent ? parent.width : implicitWidth
    spacing: 16

    SettingsCard {
        title: "Work folders"
        footnote: "Zorvy AI can only read or change files inside folders you allow here."

        Text {
            objectName: "foldersEmpty"
            visible: page.viewModel.grantedFolders.count === 0
            width: parent.width
            bottomPadding: 12
            text: qsTr("No folders allowed yet.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Repeater {
            model: page.viewModel.grantedFolders

            delegate: Column {
                id: folderRow
                objectName: "folderRow"

                required property var model
                required property int index

                width: parent ? parent.width : 0

                SettingsRow {
                    objectName: "folderRowBody"
                    // Already the folder's own name and path: no entry in the table.
                    title: folderRow.model.name
                    subtitle: folderRow.model.path

                    ActionButton {
                        objectName: "folderRemove"
                        kind: ActionButton.Bordered
                        destructive: true
                        text: qsTr("Remove")
                        onClicked: {
                            page.acted = true
                            page.viewModel.revokeWorkFolder(folderRow.model.path)
                        }
                    }
                }
                SettingsDivider {
                    objectName: "folderDivider"
                    visible: folderRow.model.path
                             !== page.viewModel.grantedFolders.get(page.viewModel.grantedFolders.count - 1).path
                }
            }
        }
        Item {
            width: 1
            height: page.viewModel.grantedFolders.count > 0 ? 12 : 0
        }
        ActionButton {
            objectName: "folderAllow"
            kind: ActionButton.Prominent
            symbol: "folder.badge.plus"
            text: qsTr("Allow a folder…")
            onClicked: {
                page.acted = true
                page.viewModel.chooseWorkFolder()
            }
        }
    }

    // The outcome of what was done on this page (a folder allowed or refused): the view
    // model's status from the first press of a button here on.
    property bool acted: false
    property string outcome
    Connections {
        target: page.viewModel
        enabled: page.acted
        function onStatusChanged() { page.outcome = page.viewModel.status }
    }
    StatusText {
        objectName: "foldersStatus"
        text: page.outcome
    }
}
