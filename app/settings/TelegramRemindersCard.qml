import QtQuick
import QtQuick.Controls.Basic as Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The reminder-bot card of the Telegram page: whether the Zorvy website's bot delivers
// reminders to this user, the numeric id to link, the bot link that finishes verifying, and
// the import, link, unlink and refresh actions.
SettingsCard {
    id: card

    required property ChatViewModel viewModel

    readonly property bool signedIn: viewModel.reminderSignedIn
    readonly property bool linked: viewModel.reminderConnected
    readonly property bool verified: viewModel.reminderVerified
    readonly property bool busy: viewModel.reminderBusy

    title: "Telegram reminders"
    footnote: "The Zorvy website's bot messages you on Telegram when a reminder is due. A connection made in the web app is picked up here automatically."

    Column {
        width: parent.width
        spacing: 18

        SettingsRow {
            objectName: "reminderRow"
            title: "Reminder delivery"
            subtitle: !card.signedIn ? "Sign in with your Zorvy account on the Profile page first"
                                     : (card.verified ? "Connected and verified" : "")
            StatusBadge {
                objectName: "reminderBadge"
                connected: card.linked
            }
        }

        Column {
            objectName: "reminderIdEntry"
            visible: card.signedIn && !card.linked
            width: parent.width
            spacing: 8

            DarkField {
                objectName: "reminderIdField"
                width: parent.width
                placeholder: "Example: 123456789"
                text: card.viewModel.reminderTelegramUserId
                onTextEdited: card.viewModel.reminderTelegramUserId = text
            }
            Text {
                width: parent.width
                text: qsTr("Don't know your ID? Open [@userinfobot](https://t.me/userinfobot) on Telegram, send it any message, and copy-paste the number it replies.")
                      .replace(/\[([^\]]+)\]\(([^)]+)\)/g, "<a href=\"$2\">$1</a>")
                // The entry's one Markdown link, drawn as a link.
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.textTertiary
                linkColor: Theme.accent
                onLinkActivated: link => WindowActions.openLink(link)
            }
        }

        ActionButton {
            objectName: "reminderBotLink"
            visible: String(card.viewModel.reminderBotURL) !== "" && card.linked && !card.verified
            kind: ActionButton.Plain
            symbol: "paperplane"
            fontSize: 11
            text: qsTr("Open the bot and send /start to finish verifying")
            onClicked: WindowActions.openLink(String(card.viewModel.reminderBotURL))
        }

        Row {
            objectName: "reminderActions"
            spacing: 8

            ActionButton {
                objectName: "reminderDisconnect"
                destructive: true
                visible: card.linked
                enabled: !card.busy
                kind: ActionButton.Bordered
                text: qsTr("Disconnect reminders")
                onClicked: card.viewModel.disconnectTelegramReminders()
            }
            ActionButton {
                objectName: "reminderConnect"
                visible: !card.linked && card.signedIn
                enabled: !card.busy
                kind: ActionButton.Prominent
                text: qsTr("Connect reminders")
                onClicked: card.viewModel.connectTelegramReminders()
            }
            ActionButton {
                objectName: "reminderImport"
                visible: !card.linked && !card.signedIn
                enabled: !card.busy
                kind: ActionButton.Bordered
                text: qsTr("Import website connection\u2026")
                onClicked: card.viewModel.importLegacyReminderSession()
            }
            ActionButton {
                objectName: "reminderRefresh"
                enabled: !card.busy
                kind: ActionButton.Bordered
                text: qsTr("Refresh")
                onClicked: card.viewModel.refreshTelegramReminders()
            }
            Controls.BusyIndicator {
                objectName: "reminderSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: card.busy
                running: visible
                padding: 0
                implicitWidth: 16
                implicitHeight: 16
            }
        }

        StatusText {
            objectName: "reminderStatus"
            text: card.viewModel.reminderStatus
        }
    }
}
