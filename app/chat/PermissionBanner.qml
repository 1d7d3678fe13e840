import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// The running turn asks to use a folder: the folder, the reason, "Allow folder" / "Deny".
Rectangle {
    id: banner

    required property ChatViewModel viewModel
    readonly property var request: viewModel.pendingPermission

    objectName: "permissionBanner"
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: Theme.elevated

    Column {
        id: column
        x: 10
        y: 10
        width: banner.width - 20
        spacing: 8

        Row {
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "folder.badge.questionmark"
                size: 14
                color: Theme.textPrimary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Folder access requested")
                color: Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        TextEdit {
            width: column.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: banner.request ? banner.request.folder : ""
            color: Theme.textSecondary
            font.family: "monospace"
            font.pixelSize: 11
            height: Math.min(implicitHeight, fontMetrics.lineSpacing * 2)
            clip: true
            FontMetrics {
                id: fontMetrics
                font.family: "monospace"
                font.pixelSize: 11
            }
        }
        Text {
            width: column.width
            wrapMode: Text.Wrap
            text: banner.request ? qsTr(banner.request.message) : ""
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Row {
            spacing: 8
            Button {
                objectName: "allowFolderButton"
                text: qsTr("Allow folder")
                highlighted: true
                onClicked: banner.viewModel.answerPermission(true)
            }
            Button {
                text: qsTr("Deny")
                palette.buttonText: "#d70015"
                onClicked: banner.viewModel.answerPermission(false)
            }
        }
    }
}
