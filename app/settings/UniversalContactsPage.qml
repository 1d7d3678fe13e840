import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The known contacts page: the aliases the agent resolved while sending messages, one block
// per alias with a line per platform, and "Refresh contacts".
Column {
    id: page

    required property ChatViewModel viewModel

    width: parent ? parent.width : implicitWidth
    spacing: 16

    SettingsCard {
        title: "People remembered from your conversations"
        footnote: "Zorvy only stores aliases after resolving them against a real conversation. An alias can be reused across Telegram and Instagram, but the destination is verified before any message is sent."

        Text {
            objectName: "contactsEmpty"
            visible: page.viewModel.universalContactGroups.count === 0
            width: parent.width
            bottomPadding: 12
            text: qsTr("No contacts have been resolved yet.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Repeater {
            model: page.viewModel.universalContactGroups

            delegate: Column {
                id: group
                objectName: "contactGroup_" + model.id

                required property var model

                width: parent ? parent.width : 0
                spacing: 6
                topPadding: 3
                bottomPadding: 3

                Text {
                    objectName: "contactAlias"
                    width: parent.width
                    text: group.model.alias
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Repeater {
                    model: group.model.lines

                    delegate: Row {
                        id: line
                        objectName: "contactLine_" + modelData.id

                        required property var modelData

                        spacing: 8

                        Text {
                            objectName: "contactPlatform"
                            text: line.modelData.platformTitle
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Theme.accent
                        }
                        Text {
                            objectName: "contactRecipient"
                            text: line.modelData.recipientTitle
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.textSecondary
                        }
                        Text {
                            objectName: "contactHandle"
                            visible: line.modelData.handle !== ""
                            text: line.modelData.handle
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: Theme.textTertiary
                        }
                    }
                }
                SettingsDivider {
                    objectName: "contactDivider"
                    visible: group.model.showsDivider
                }
            }
        }
        Item {
            width: 1
            height: page.viewModel.universalContactGroups.count > 0 ? 12 : 0
        }
        ActionButton {
            objectName: "contactsRefresh"
            kind: ActionButton.Bordered
            symbol: "arrow.clockwise"
            text: qsTr("Refresh contacts")
            onClicked: page.viewModel.refreshUniversalContacts()
        }
    }
}
