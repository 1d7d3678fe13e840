import QtQuick
import QtQuick.Templates as T
import Zorvy.Ui

// The connected apps page: Slack, Discord or X chosen in a segmented picker, the chosen app's
// link state, its OAuth client fields and browser sign-in, or its disconnect.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    readonly property string app: viewModel.selectedExternalApp
    readonly property var apps: [
        { name: "slack", title: "Slack" },
        { name: "discord", title: "Discord" },
        { name: "x", title: "X" }
    ]
    readonly property string appName: {
        for (const entry of apps)
            if (entry.name === app) return entry.title
        return ""
    }
    // The chosen app's record; re-read whenever the connection list changes.
    readonly property var record: viewModel.externalConnections ? viewModel.externalConnection(app) : ({})
    readonly property bool connected: record.status === "connected"

    title: "Connected apps"

    Column {
        width: parent.width
        spacing: 18

        Row {
            objectName: "appPicker"
            spacing: 0
            Accessible.name: qsTr("App")

            Repeater {
                model: page.apps
                delegate: T.Button {
                    id: segment

                    required property var modelData
                    required property int index

                    objectName: "appSegment_" + modelData.name
                    readonly property bool chosen: page.app === modelData.name

                    text: modelData.title
                    implicitWidth: Math.max(76, label.implicitWidth + 24)
                    implicitHeight: label.implicitHeight + 10
                    hoverEnabled: true
                    onClicked: page.viewModel.selectedExternalApp = modelData.name

                    background: Rectangle {
                        radius: 6
                        color: segment.chosen ? Theme.accent : (segment.hovered ? Theme.hover : Theme.input)
                        border.width: 1
                        border.color: segment.chosen ? Theme.accent : Theme.border
                    }
                    contentItem: Text {
                        id: label
                        text: segment.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: segment.chosen ? "white" : Theme.textPrimary
                    }
                }
            }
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
                enabled: !page.viewModel.isConnectingExternal
                onClicked: page.viewModel.connectExternalApp()
            }
        }

        StatusText {
            objectName: "appStatus"
            text: page.viewModel.externalStatus
        }
    }
}
