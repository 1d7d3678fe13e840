import QtQuick
import Zorvy.ViewModel
import Zorvy.Settings

// The Telegram page: the reminder-bot card over the account card.
Column {
    id: page

    required property ChatViewModel viewModel

    width: parent ? parent.width : implicitWidth
    spacing: 18

    TelegramRemindersCard {
        objectName: "remindersCard"
        viewModel: page.viewModel
    }
    TelegramAccountCard {
        objectName: "accountCard"
        viewModel: page.viewModel
    }
}
