import QtQuick

// The settings screens' place in the settings sheet; the settings screens fill it.
Item {
    required property var viewModel
    property string initialPage: "general"
}
