import QtQuick

// The sign-in view's place in the window's gate; the sign-in screens fill it.
Item {
    objectName: "loginView"
    required property var viewModel
}
