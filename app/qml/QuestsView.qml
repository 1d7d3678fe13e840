import QtQuick

// The goals screen's place in the goals pane; the goals screens fill it.
Item {
    required property var viewModel
}
