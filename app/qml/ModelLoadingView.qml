import QtQuick

// The model loading overlay's place over the shell; the onboarding screens fill it.
Item {
    objectName: "modelLoadingView"
    required property var viewModel
}
