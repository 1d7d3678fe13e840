import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The Instagram page: the link state of the professional account, the browser sign-in
// through the Zorvy website, or the disconnect.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    readonly property var record: viewModel.instagramConnection
    readonly property bool connected: record.status === "connected"

    title: "Instagram"

    Column {
        width: parent.width
        spacing: 18

        SettingsRow {
            objectName: "instagramRow"
            title: "Instagram messaging"
            subtitle: page.connected ? "@" + (page.record.username || "") : ""
            StatusBadge {
                objectName: "instagramBadge"
                connected: page.connected
            }
        }

        ActionButton {
            objectName: "instagramDisconnect"
            destructive: true
            visible: page.connected
            kind: ActionButton.Bordered
            text: qsTr("Disconnect Instagram")
            onClicked: page.viewModel.disconnectInstagram()
        }

        Text {
            visible: !page.connected
            width: parent.width
            text: qsTr("Sign in with your Instagram professional account. Zorvy AI handles the app credentials for you.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        ActionButton {
            objectName: "instagramConnect"
            visible: !page.connected
            kind: ActionButton.Prominent
            text: qsTr("Connect Instagram\u2026")
            onClicked: page.viewModel.connectInstagram()
        }

        StatusText {
            objectName: "instagramStatus"
            text: page.viewModel.instagramStatus
        }
    }
}
