import QtQuick
import Zorvy.Ui

// The settings window's models page.
Column {
    id: page

    required property ChatViewModel viewModel

    spacing: 22
}
