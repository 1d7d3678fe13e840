import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat
import Zorvy.Onboarding
import Zorvy.Ui

// The signed-in window with a model: the working window, the model loading overlay over it
// while the model is not ready, and the chat dialogs. ContentView reads this file (and the
// screen families it uses) the first time the shell is shown.
Item {
    id: layer
    objectName: "shell"

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    Component.onCompleted: layer.viewModel.ensureModelLoaded()

    AppShell {
        anchors.fill: parent
        viewModel: layer.viewModel
        viewState: layer.viewState
    }
    // A model that failed to load leaves the top bar uncovered, so the model picker can
    // choose another one.
    readonly property bool loadFailed:
        OnboardingText.loadingScreen(layer.viewModel.modelLoadState, layer.viewModel.models.count).kind === "failed"
    Loader {
        objectName: "loadingOverlay"
        anchors.fill: parent
        anchors.topMargin: layer.loadFailed ? 52 + (layer.viewState.showSidebar ? 0 : 22) : 0
        active: opacity > 0
        opacity: layer.viewModel.isModelReady ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        sourceComponent: ModelLoadingView {
            viewModel: layer.viewModel
        }
    }

    ChatDialogs {
        anchors.fill: parent
        viewModel: layer.viewModel
        viewState: layer.viewState
    }
}
