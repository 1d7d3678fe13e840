import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// The account and settings button at the sidebar's foot: initials, name (or e-mail), and
// the gear; "AI", "Local session" and "Settings" while no account is loaded.
SidebarRow {
    id: footer

    required property ChatViewModel viewModel
    readonly property var account: viewModel.account

    objectName: "accountFooter"
    leftPadding: 10
    rightPadding: 10
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Open settings")
    onClicked: viewModel.isSettingsPresented = true

    contentItem: Row {
        spacing: 10
        Rectangle {
            width: 28
            height: 28
            radius: 14
            color: Theme.accent
            anchors.verticalCenter: parent.verticalCenter
            Text {
                anchors.centerIn: parent
                text: footer.account ? footer.account.initials : "AI"
                color: "white"
                font.pixelSize: 12
                font.bold: true
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: footer.availableWidth - 28 - 14 - 20
            spacing: 1
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: !footer.account ? qsTr("Local session")
                      : footer.account.fullName.length > 0 ? footer.account.fullName : footer.account.email
                color: Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            Text {
                visible: !footer.account
                text: qsTr("Settings")
                color: Theme.textTertiary
                font.pixelSize: 11
            }
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "gearshape"
            size: 14
            color: Theme.textSecondary
        }
    }
}
