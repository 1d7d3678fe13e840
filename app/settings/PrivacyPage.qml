import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The privacy page: how the application keeps data local, and "Clear all…", which asks
// before every saved chat is deleted. `confirmingClear` is true while the question shows.
Column {
    id: page

    required property ChatViewModel viewModel
    property bool confirmingClear: false

    width: parent ? parent.width : implicitWidth
    spacing: 16

    onConfirmingClearChanged: confirmingClear ? confirmation.open() : confirmation.close()

    SettingsCard {
        title: "How Zorvy AI protects your data"

        Repeater {
            model: [
                { title: "Local inference",
                  subtitle: "The model runs on this computer; prompts and files never leave the device",
                  symbol: "lock.shield.fill" },
                { title: "No open network ports",
                  subtitle: "Browser sign-ins listen on 127.0.0.1 for one callback, then close",
                  symbol: "network.slash" },
                { title: "Private credential storage",
                  subtitle: "Google uses owner-only local app storage; other integrations may use the Zorvy AI credential file",
                  symbol: "lock.doc.fill" }
            ]

            delegate: Column {
                id: fact

                required property var modelData
                required property int index

                width: parent ? parent.width : 0

                SettingsRow {
                    objectName: "privacyRow"
                    title: fact.modelData.title
                    subtitle: fact.modelData.subtitle

                    Symbol {
                        name: fact.modelData.symbol
                        color: Theme.accent
                        size: 18
                    }
                }
                SettingsDivider {
                    visible: fact.index < 2
                }
            }
        }
    }

    SettingsCard {
        title: "Conversation data"

        SettingsRow {
            title: "Clear all chats"
            subtitle: "Removes every locally saved conversation while keeping your account and integrations"

            ActionButton {
                objectName: "privacyClearAll"
                kind: ActionButton.Bordered
                destructive: true
                text: qsTr("Clear all…")
                onClicked: page.confirmingClear = true
            }
        }
    }

    SettingsAlert {
        id: confirmation
        objectName: "clearAllConfirmation"
        title: qsTr("Clear every chat?")
        message: qsTr("This cannot be undone.")
        confirmText: qsTr("Clear all")
        onConfirmed: page.viewModel.clearAllChats()
        onClosed: page.confirmingClear = false
    }
}
