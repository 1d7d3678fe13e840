import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The Microsoft 365 page: the link state, the Entra client id and tenant, the browser
// sign-in (or its cancel) and the disconnect, over the chat view model.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    readonly property var record: viewModel.microsoftConnection
    readonly property bool connected: record.status === "connected"

    title: "Microsoft 365"
    footnote: "Uses Microsoft Graph with native-app PKCE. Tokens are stored in the Zorvy AI credential file and no client secret is embedded in Zorvy AI."

    Column {
        width: parent.width
        spacing: 18

        SettingsRow {
            objectName: "microsoftAccountRow"
            title: "Outlook, Calendar, OneDrive, SharePoint, and Contacts"
            subtitle: page.connected ? page.record.handle : qsTr("Not connected")
            StatusBadge {
                objectName: "microsoftBadge"
                connected: page.connected
            }
        }

        ActionButton {
            objectName: "microsoftDisconnect"
            destructive: true
            visible: page.connected
            kind: ActionButton.Bordered
            text: qsTr("Disconnect Microsoft 365")
            onClicked: page.viewModel.disconnectMicrosoft()
        }

        Column {
            objectName: "microsoftSetup"
            visible: !page.connected
            width: parent.width
            spacing: 18

            Text {
                width: parent.width
                text: qsTr("Enter the client ID for a Microsoft Entra native application. Use \u201ccommon\u201d to allow personal and work accounts, or enter your tenant ID.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            DarkField {
                objectName: "microsoftClientIdField"
                width: parent.width
                placeholder: "Microsoft Entra client ID"
                text: page.viewModel.microsoftClientId
                onTextEdited: page.viewModel.microsoftClientId = text
            }
            DarkField {
                objectName: "microsoftTenantField"
                width: parent.width
                placeholder: "Tenant ID or common"
                text: page.viewModel.microsoftTenant
                onTextEdited: page.viewModel.microsoftTenant = text
            }
            RedirectHint {
                objectName: "microsoftRedirectHint"
                uri: page.viewModel.microsoftRedirectURI
            }
            ActionButton {
                objectName: "microsoftCancel"
                visible: page.viewModel.isConnectingMicrosoft
                kind: ActionButton.Bordered
                text: qsTr("Cancel")
                onClicked: page.viewModel.cancelMicrosoftConnection()
            }
            ActionButton {
                objectName: "microsoftConnect"
                visible: !page.viewModel.isConnectingMicrosoft
                kind: ActionButton.Prominent
                text: qsTr("Connect Microsoft 365\u2026")
                enabled: page.viewModel.microsoftClientId.trim() !== "" || page.viewModel.microsoftConfigured
                onClicked: page.viewModel.connectMicrosoft()
            }
        }

        StatusText {
            objectName: "microsoftStatus"
            text: page.viewModel.microsoftStatus
        }
    }
}
