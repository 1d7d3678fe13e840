import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The Google page: the link state, the services the sign-in asks for, where the OAuth client
// comes from, the optional Desktop client fields, the browser sign-in (or its cancel) and
// the disconnect, over the chat view model.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    readonly property var record: viewModel.googleConnection
    readonly property bool connected: record.status === "connected"
    // The disclosure of the advanced setup: collapsed when the page is first shown.
    property bool advancedOpen: false

    title: "Google"

    Column {
        width: parent.width
        spacing: 18

        SettingsRow {
            objectName: "googleAccountRow"
            title: "Gmail, Drive, Docs, and Calendar"
            subtitle: page.connected ? page.record.email : ""
            StatusBadge {
                objectName: "googleBadge"
                connected: page.connected
            }
        }

        Text {
            width: parent.width
            text: qsTr("Connect your Google account once to enable Docs, Drive, Gmail, and Calendar.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }

        GoogleServicePicker {
            objectName: "googleServicePicker"
            visible: !page.connected
            viewModel: page.viewModel
        }

        ActionButton {
            objectName: "googleDisconnect"
            destructive: true
            visible: page.connected
            kind: ActionButton.Bordered
            text: qsTr("Disconnect Google")
            onClicked: page.viewModel.disconnectGoogle()
        }

        Column {
            objectName: "googleSetup"
            visible: !page.connected
            width: parent.width
            spacing: 18

            SettingsRow {
                objectName: "googleSetupRow"
                title: page.viewModel.googleConfigured ? "Ready to connect" : "Desktop OAuth setup needed"
                subtitle: page.viewModel.googleConfigured
                          ? qsTr("Using %@.").replace("%@", page.viewModel.googleConfigurationSource)
                          : qsTr("Paste the Zorvy AI for Linux Desktop OAuth credentials below.")
                ActionButton {
                    objectName: "googleCancel"
                    visible: page.viewModel.isConnectingGoogle
                    kind: ActionButton.Bordered
                    text: qsTr("Cancel")
                    onClicked: page.viewModel.cancelGoogleConnection()
                }
                ActionButton {
                    objectName: "googleConnect"
                    visible: !page.viewModel.isConnectingGoogle
                    kind: ActionButton.Prominent
                    text: qsTr("Connect Google\u2026")
                    enabled: page.viewModel.selectedGoogleCapabilities.length > 0
                    onClicked: page.viewModel.connectGoogle()
                }
            }
            RedirectHint {
                objectName: "googleRedirectHint"
                uri: page.viewModel.googleRedirectURI
            }
            DisclosureHeader {
                objectName: "googleAdvancedToggle"
                text: qsTr("Advanced OAuth setup")
                open: page.advancedOpen
                onClicked: page.advancedOpen = !page.advancedOpen
            }
            Column {
                objectName: "googleAdvanced"
                visible: page.advancedOpen
                width: parent.width
                topPadding: 8
                spacing: 10

                Text {
                    width: parent.width
                    text: qsTr("Use the Desktop app credentials created for Zorvy AI for Linux. They are stored in an owner-only private file inside the Zorvy AI data folder.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
                DarkField {
                    objectName: "googleClientIdField"
                    width: parent.width
                    placeholder: "OAuth Client ID"
                    text: page.viewModel.googleClientId
                    onTextEdited: page.viewModel.googleClientId = text
                }
                DarkField {
                    objectName: "googleClientSecretField"
                    width: parent.width
                    placeholder: "OAuth Client secret"
                    secure: true
                    text: page.viewModel.googleClientSecret
                    onTextEdited: page.viewModel.googleClientSecret = text
                }
                DarkField {
                    objectName: "googleRedirectField"
                    width: parent.width
                    placeholder: page.viewModel.googleDefaultRedirectURI
                    text: page.viewModel.googleRedirectInput
                    onTextEdited: page.viewModel.googleRedirectInput = text
                }
                Text {
                    width: parent.width
                    text: qsTr("Desktop OAuth uses a temporary loopback callback on this computer. Keep the default redirect URI unless the Desktop client requires another local address.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
        }

        StatusText {
            objectName: "googleStatus"
            text: page.viewModel.googleStatus
        }
    }
}
