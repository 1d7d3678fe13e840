import QtQuick
import Zorvy.Ui

// The settings window's memory page.
Column {
    id: page

    required property ChatViewModel viewModel

    spacing: 22
}
