import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The connected apps page: Slack, Discord or X chosen in a segmented picker, the chosen app's
// link state, its OAuth client fields and browser sign-in, or its disconnect.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    readonly property string app: viewModel.selectedExternalApp
    // The three apps in picker order; their names are not translated.
    readonly property var apps: [
        { value: "slack", label: "Slack" },
        { value: "discord", label: "Discord" },
        { value: "x", label: "X" }
    ]
    readonly property string appName: {
        for (const entry of apps)
            if (entry.value === app) return entry.label
        return ""
    }
    // The chosen app's record; re-read whenever the connection list changes.
    readonly property var record: viewModel.externalConnections ? viewModel.externalConnection(app) : ({})
    readonly property bool connected: record.status === "connected"

    title: "Connected apps"

    Column {
        width: parent.width
        spacing: 18

        SegmentedPicker {
            objectName: "appPicker"
            width: 300
            Accessible.name: qsTr("App")
            choices: page.apps
            value: page.app
            onPicked: value => page.viewModel.selectedExternalApp = value
        }

        SettingsRow {
            objectName: "appRow"
            title: page.appName
            subtitle: page.connected ? (page.record.displayName || "") : ""
            StatusBadge {
                objectName: "appBadge"
                connected: page.connected
            }
        }

        ActionButton {
            objectName: "appDisconnect"
            destructive: true
            visible: page.connected
            kind: ActionButton.Bordered
            text: qsTr("Disconnect") + " " + page.appName
            onClicked: page.viewModel.disconnectExternalApp(page.app)
        }

        Column {
            objectName: "appSetup"
            visible: !page.connected
            width: parent.width
            spacing: 18

            DarkField {
                objectName: "appClientIdField"
                width: parent.width
                placeholder: "OAuth Client ID"
                text: page.viewModel.externalClientId
                onTextEdited: page.viewModel.externalClientId = text
            }
            DarkField {
                objectName: "appClientSecretField"
                width: parent.width
                placeholder: "OAuth Client secret"
                secure: true
                text: page.viewModel.externalClientSecret
                onTextEdited: page.viewModel.externalClientSecret = text
            }
            RedirectHint {
                objectName: "appRedirectHint"
                uri: page.viewModel.connectedAppRedirectURI
            }
            ActionButton {
                objectName: "appConnect"
                kind: ActionButton.Prominent
                text: qsTr("Connect") + " " + page.appName + "\u2026"
                // A sign-in left waiting in the browser does not block the others.
                enabled: !page.viewModel.isConnectingExternal || page.viewModel.isExternalSignInWaiting
                onClicked: page.viewModel.connectExternalApp()
            }
        }

        StatusText {
            objectName: "appStatus"
            text: page.viewModel.externalStatus
        }
    }
}
