import QtQuick
import QtQuick.Controls
import Zorvy.Ui

// The main window's content: a neutral screen until the first account refresh has ended,
// then the gate (sign-in, first-model onboarding, or the shell with the model loading
// overlay while the model is not ready), the settings sheet and the three chat dialogs.
Rectangle {
    id: content

    required property ChatViewModel viewModel
    readonly property alias viewState: shellState
    // The settings window (shown over the main window while settings are presented).
    readonly property Window settingsWindow: settingsSheet
    // "neutral", "signIn", "onboarding" or "shell".
    readonly property string screen: !viewModel.isSignedIn && !viewModel.accountRefreshEnded ? "neutral"
                                   : !viewModel.isSignedIn ? "signIn"
                                   : viewModel.models.count === 0 ? "onboarding" : "shell"

    color: Theme.sidebar

    ContentViewState {
        id: shellState
        viewModel: content.viewModel
    }

    Binding {
        target: Theme
        property: "appearance"
        value: content.viewModel.appearance
    }

    Connections {
        target: content.viewModel
        function onAccountChanged() {
            if (!content.viewModel.isSignedIn) content.viewModel.isSettingsPresented = false
        }
        function onSelectedChatIdChanged() {
            content.viewModel.activePane = ChatViewModel.MainPane.chat
        }
    }

    Loader {
        id: gate
        objectName: "gate"
        anchors.fill: parent
        sourceComponent: content.screen === "neutral" ? neutral
                       : content.screen === "signIn" ? signIn
                       : content.screen === "onboarding" ? onboarding : shell
    }

    Component {
        id: neutral
        Item {
            objectName: "neutralStart"
            BrandLogo {
                anchors.centerIn: parent
                width: 72
                height: 72
                style: BrandLogo.Mark
                color: Theme.textTertiary
            }
        }
    }
    Component {
        id: signIn
        LoginView {
            viewModel: content.viewModel
        }
    }
    Component {
        id: onboarding
        ModelOnboardingView {
            viewModel: content.viewModel
        }
    }
    Component {
        id: shell
        Item {
            objectName: "shell"
            Component.onCompleted: content.viewModel.ensureModelLoaded()

            AppShell {
                anchors.fill: parent
                viewModel: content.viewModel
                viewState: shellState
            }
            // A model that failed to load leaves the top bar uncovered, so the model picker
            // can choose another one.
            readonly property bool loadFailed:
                OnboardingText.loadingScreen(content.viewModel.modelLoadState, content.viewModel.models.count).kind === "failed"
            Loader {
                objectName: "loadingOverlay"
                anchors.fill: parent
                anchors.topMargin: parent.loadFailed ? 52 + (shellState.showSidebar ? 0 : 22) : 0
                active: opacity > 0
                opacity: content.viewModel.isModelReady ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                sourceComponent: ModelLoadingView {
                    viewModel: content.viewModel
                }
            }
        }
    }

    SettingsSheet {
        id: settingsSheet
        objectName: "settingsSheet"
        transientParent: content.Window.window
        viewModel: content.viewModel
        visible: content.viewModel.isSettingsPresented && content.viewModel.isSignedIn
    }

    ChatDialogs {
        anchors.fill: parent
        viewModel: content.viewModel
        viewState: shellState
    }
}
