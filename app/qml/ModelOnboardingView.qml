import QtQuick

// The first-model chooser's place in the window's gate; the onboarding screens fill it.
Item {
    objectName: "modelOnboardingView"
    required property var viewModel
}
