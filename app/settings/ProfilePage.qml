import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's Profile page: the signed-in account (avatar, name or e-mail, and
// e-mail), its display name, export and log-out, and the danger zone's deletion. Log-out and
// deletion ask first; once confirmed they close the settings window without waiting for the
// operation. Names, e-mail and the status line are shown as plain text.
Column {
    id: page

    required property ChatViewModel viewModel

    readonly property var account: viewModel.account

    // Closes the settings window on the main loop's next turn.
    function closeSettingsWindow() {
        closeLater.start()
    }
    Timer {
        id: closeLater
        interval: 0
        onTriggered: page.viewModel.isSettingsPresented = false
    }

    spacing: 22

    SettingsCard {
        objectName: "accountCard"
        visible: !!page.account

        Row {
            width: parent.width
            spacing: 12
            Rectangle {
                objectName: "avatar"
                width: 44
                height: 44
                radius: 22
                color: Theme.accent
                Text {
                    anchors.centerIn: parent
                    text: page.account ? page.account.initials : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.bold: true
                    color: "white"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 56
                spacing: 2
                Text {
                    objectName: "accountName"
                    width: parent.width
                    text: !page.account ? "" : page.account.fullName !== "" ? page.account.fullName : page.account.email
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "accountEmail"
                    width: parent.width
                    text: page.account ? page.account.email : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
            }
        }
        Item { width: 1; height: 12 }
        SettingsDivider {}
        Item { width: 1; height: 4 }
        SettingsRow {
            title: qsTr("Display name")
            subtitle: qsTr("Shown in the sidebar and exports")
            ActionButton {
                objectName: "saveNameButton"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Bordered
                text: qsTr("Save")
                onClicked: page.viewModel.saveProfileName(page.viewModel.authName)
            }
            DarkField {
                objectName: "nameField"
                width: 200
                placeholder: "Name"
                text: page.viewModel.authName
                onTextEdited: page.viewModel.authName = text
            }
        }
        SettingsRow {
            title: qsTr("Account data")
            subtitle: qsTr("Download everything stored on this computer")
            ActionButton {
                objectName: "exportButton"
                kind: ActionButton.Bordered
                symbol: "square.and.arrow.down"
                text: qsTr("Export…")
                onClicked: page.viewModel.exportAccount()
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Log out")
            subtitle: qsTr("Chats and files stay on this computer")
            ActionButton {
                objectName: "logoutButton"
                kind: ActionButton.Bordered
                destructive: true
                symbol: "rectangle.portrait.and.arrow.right"
                text: qsTr("Log out")
                onClicked: logoutAlert.open()
            }
        }
        StatusText {
            objectName: "accountStatus"
            text: page.viewModel.authMessage
        }
    }

    SettingsCard {
        objectName: "dangerCard"
        title: qsTr("Danger zone")

        SettingsRow {
            title: qsTr("Delete account from this computer")
            subtitle: qsTr("Removes the local account mirror and every chat stored on this computer")
            ActionButton {
                objectName: "deleteButton"
                kind: ActionButton.Bordered
                destructive: true
                symbol: "trash"
                text: qsTr("Delete…")
                onClicked: deleteAlert.open()
            }
        }
    }

    SettingsAlert {
        id: logoutAlert
        objectName: "logoutAlert"
        title: qsTr("Log out of Zorvy AI?")
        message: qsTr("You'll return to the sign-in screen. Your chats and files stay on this computer.")
        confirmText: qsTr("Log out")
        onConfirmed: {
            page.viewModel.signOut()
            page.closeSettingsWindow()
        }
    }
    SettingsAlert {
        id: deleteAlert
        objectName: "deleteAlert"
        title: qsTr("Delete this account?")
        message: qsTr("All chats saved on this computer will be removed. Your account on the Zorvy website is not deleted.")
        confirmText: qsTr("Delete")
        onConfirmed: {
            page.viewModel.deleteAccount()
            page.closeSettingsWindow()
        }
    }
}
