import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat
import Zorvy.Settings
import Zorvy.Onboarding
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

    // The neutral start and the sign-in view; onboarding and the shell are layers of their
    // own, which cross-fade in 0.25 s (ease-in-out) when the list of installed models becomes
    // empty or stops being empty. Every other change of screen is immediate.
    Loader {
        id: gate
        objectName: "gate"
        anchors.fill: parent
        sourceComponent: content.screen === "neutral" ? neutral : content.screen === "signIn" ? signIn : null
    }
    Loader {
        id: onboardingLayer
        objectName: "onboardingLayer"
        anchors.fill: parent
        opacity: 0
        active: content.screen === "onboarding" || opacity > 0
        sourceComponent: onboarding
    }
    Loader {
        id: shellLayer
        objectName: "shellLayer"
        anchors.fill: parent
        opacity: 0
        active: content.screen === "shell" || opacity > 0
        sourceComponent: shell
    }
    property string shownScreen
    function showScreen() {
        const next = content.screen
        const fade = (shownScreen === "onboarding" && next === "shell") || (shownScreen === "shell" && next === "onboarding")
        shownScreen = next
        gateFade.stop()
        if (fade) {
            onboardingFade.to = next === "onboarding" ? 1 : 0
            shellFade.to = next === "shell" ? 1 : 0
            gateFade.restart()
        } else {
            onboardingLayer.opacity = next === "onboarding" ? 1 : 0
            shellLayer.opacity = next === "shell" ? 1 : 0
        }
    }
    onScreenChanged: showScreen()
    Component.onCompleted: showScreen()
    ParallelAnimation {
        id: gateFade
        NumberAnimation {
            id: onboardingFade
            target: onboardingLayer
            property: "opacity"
            duration: 250
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            id: shellFade
            target: shellLayer
            property: "opacity"
            duration: 250
            easing.type: Easing.InOutQuad
        }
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
        // Without a window manager nobody hands the keyboard back: the main window asks for it.
        onVisibleChanged: if (!visible && content.Window.window) content.Window.window.requestActivate()
    }

    ChatDialogs {
        anchors.fill: parent
        viewModel: content.viewModel
        viewState: shellState
    }
}
