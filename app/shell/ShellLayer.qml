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
    id: working
    objectName: "shell"

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    Component.onCompleted: working.viewModel.ensureModelLoaded()

    AppShell {
        anchors.fill: parent
        viewModel: working.viewModel
        viewState: working.viewState
    }
    // A model that failed to load leaves the top bar uncovered, so the model picker can
    // choose another one. The load state is a value type QML's tools do not know: it is read
    // through an untyped reference, as the loading view reads it.
    readonly property var loadingViewModel: working.viewModel
    readonly property bool loadFailed:
        OnboardingText.loadingScreen(loadingViewModel.modelLoadState, loadingViewModel.models.count).kind === "failed"
    Loader {
        objectName: "loadingOverlay"
        anchors.fill: parent
        anchors.topMargin: working.loadFailed ? 52 + (working.viewState.showSidebar ? 0 : 22) : 0
        active: opacity > 0
        opacity: working.viewModel.isModelReady ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        sourceComponent: ModelLoadingView {
            viewModel: working.viewModel
        }
    }

    ChatDialogs {
        anchors.fill: parent
        viewModel: working.viewModel
        viewState: working.viewState
    }
}
