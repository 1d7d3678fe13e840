import QtQuick
import QtQuick.Controls.Basic as Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The account card of the Telegram page: where TDLib is looked for when it is missing, the
// API credentials (or where the configured ones come from), and the sign-in step of
// `telegramConnection.status`: phone, login code, two-step password or the connected account.
SettingsCard {
    id: card

    required property ChatViewModel viewModel

    readonly property var record: viewModel.telegramConnection
    readonly property string step: record.status || "disconnected"
    readonly property bool busy: viewModel.telegramBusy
    // An international number in the form the Telegram client accepts.
    readonly property string phoneExample: "+998 90 123 45 67"
    readonly property string connectedTitle: record.displayName || "Telegram account"
    readonly property string connectedSubtitle: {
        const username = card.record.username || ""
        const parts = [username !== "" ? "@" + username : "", card.record.phoneHint || ""]
        return parts.filter(part => part !== "").join(" \u00b7 ")
    }

    title: "Telegram account"
    footnote: "Runs natively through TDLib and keeps the Telegram session on this computer."

    Column {
        width: parent.width
        spacing: 18

        Row {
            objectName: "tdlibNotice"
            visible: !card.viewModel.tdlibAvailable
            width: parent.width
            spacing: 10

            Symbol {
                name: "exclamationmark.triangle.fill"
                color: SystemColors.orange
                size: 14
            }
            Text {
                width: parent.width - 24
                text: card.viewModel.tdlibNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
        SettingsDivider {
            objectName: "tdlibNoticeDivider"
            visible: !card.viewModel.tdlibAvailable
        }

        // ---- Credentials
        SettingsRow {
            objectName: "telegramCredentialsRow"
            visible: card.viewModel.telegramCredentialsConfigured
            title: "API credentials"
            subtitle: "API ID " + card.viewModel.telegramApiId + " \u00b7 from " + card.viewModel.telegramCredentialsSource
            StatusBadge {
                connected: true
                connectedLabel: "Configured"
            }
        }
        Column {
            objectName: "telegramCredentialsForm"
            visible: !card.viewModel.telegramCredentialsConfigured
            width: parent.width
            spacing: 18

            SettingsRow {
                title: "API credentials"
                subtitle: "Create an API ID and hash under API development tools at my.telegram.org."
                StatusBadge {
                    connected: false
                    disconnectedLabel: "Not configured"
                }
            }
            DarkField {
                objectName: "telegramApiIdField"
                width: parent.width
                placeholder: "API ID"
                text: card.viewModel.telegramApiId
                onTextEdited: card.viewModel.telegramApiId = text
            }
            DarkField {
                objectName: "telegramApiHashField"
                width: parent.width
                placeholder: "API hash"
                secure: true
                text: card.viewModel.telegramApiHash
                onTextEdited: card.viewModel.telegramApiHash = text
            }
            ActionButton {
                objectName: "telegramSaveCredentials"
                kind: ActionButton.Bordered
                enabled: !card.busy
                text: qsTr("Save credentials")
                onClicked: card.viewModel.saveTelegramCredentials()
            }
            ActionButton {
                objectName: "telegramImportCredentials"
                kind: ActionButton.Bordered
                enabled: !card.busy
                text: qsTr("Import from Django web app\u2026")
                onClicked: card.viewModel.importLegacyTelegramCredentials()
            }
        }

        SettingsDivider {}

        // ---- Sign-in step
        SettingsRow {
            objectName: "telegramStepRow"
            title: card.step === "pending_code" ? "Enter the login code"
                   : card.step === "pending_password" ? "Two-step verification"
                   : card.step === "connected" ? card.connectedTitle : "Connect your account"
            subtitle: card.step === "pending_code" ? "Telegram sent a code to " + (card.record.phoneHint || "")
                      : card.step === "pending_password" ? "Enter your Telegram cloud password"
                      : card.step === "connected" ? card.connectedSubtitle
                      : "Chats, messages, reactions, and sending \u2014 with your own Telegram"
            StatusBadge {
                objectName: "telegramBadge"
                visible: card.step === "disconnected" || card.step === "connected"
                connected: card.step === "connected"
            }
        }
        Row {
            objectName: "telegramControls"
            spacing: 8

            DarkField {
                objectName: "telegramPhoneField"
                visible: card.step === "disconnected"
                width: 220
                placeholder: card.phoneExample
                text: card.viewModel.telegramPhone
                onTextEdited: card.viewModel.telegramPhone = text
            }
            ActionButton {
                objectName: "telegramSendCode"
                visible: card.step === "disconnected"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Prominent
                enabled: !card.busy && card.viewModel.telegramCredentialsConfigured
                text: qsTr("Send code")
                onClicked: card.viewModel.connectTelegram()
            }
            Controls.BusyIndicator {
                objectName: "telegramSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: card.step === "disconnected" && card.busy
                running: visible
                padding: 0
                implicitWidth: 16
                implicitHeight: 16
            }

            DarkField {
                objectName: "telegramCodeField"
                visible: card.step === "pending_code"
                width: 160
                placeholder: "Login code"
                text: card.viewModel.telegramCode
                onTextEdited: card.viewModel.telegramCode = text
            }
            ActionButton {
                objectName: "telegramVerifyCode"
                visible: card.step === "pending_code"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Prominent
                enabled: !card.busy
                text: qsTr("Verify")
                onClicked: card.viewModel.verifyTelegramCode()
            }
            ActionButton {
                objectName: "telegramStartOver"
                visible: card.step === "pending_code"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Bordered
                enabled: !card.busy
                text: qsTr("Start over")
                onClicked: card.viewModel.changeTelegramPhone()
            }

            DarkField {
                objectName: "telegramPasswordField"
                visible: card.step === "pending_password"
                width: 220
                placeholder: "Password"
                secure: true
                text: card.viewModel.telegramPassword
                onTextEdited: card.viewModel.telegramPassword = text
            }
            ActionButton {
                objectName: "telegramVerifyPassword"
                visible: card.step === "pending_password"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Prominent
                enabled: !card.busy
                text: qsTr("Verify")
                onClicked: card.viewModel.verifyTelegramPassword()
            }

            ActionButton {
                objectName: "telegramChangePhone"
                visible: card.step === "connected"
                kind: ActionButton.Bordered
                enabled: !card.busy
                text: qsTr("Change phone number\u2026")
                onClicked: card.viewModel.changeTelegramPhone()
            }
            ActionButton {
                objectName: "telegramDisconnect"
                destructive: true
                visible: card.step === "connected"
                kind: ActionButton.Bordered
                enabled: !card.busy
                text: qsTr("Disconnect")
                onClicked: card.viewModel.disconnectTelegram()
            }
        }

        StatusText {
            objectName: "telegramStatus"
            text: card.viewModel.telegramStatus
        }
    }
}
