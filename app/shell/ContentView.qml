import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Ui

// The main window's content: a neutral screen until the first account refresh has ended,
// then the gate (sign-in, first-model onboarding, or the shell with the model loading
// overlay while the model is not ready and the three chat dialogs) and the settings sheet.
// What the first screen does not show is read when it is first shown: the sign-in view,
// onboarding and the shell each time they appear, the settings sheet the first time settings
// are presented (then kept), so a start reads only the neutral screen and the one it opens on.
Rectangle {
    id: content

    required property ChatViewModel viewModel
    readonly property alias viewState: shellState
    // The settings window (shown over the main window while settings are presented); null
    // until settings are first presented.
    readonly property Window settingsWindow: settingsLoader.item as Window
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
        readonly property string shown: content.screen === "neutral" || content.screen === "signIn" ? content.screen : ""
        onShownChanged: show()
        Component.onCompleted: show()
        function show() {
            if (shown === "neutral") sourceComponent = neutral
            else if (shown === "signIn") setSource("../Onboarding/LoginView.qml", {viewModel: content.viewModel})
            else sourceComponent = null
        }
    }
    // A layer's view is made while its screen is shown or still fading out.
    Loader {
        id: onboardingLayer
        objectName: "onboardingLayer"
        anchors.fill: parent
        opacity: 0
        readonly property bool wanted: content.screen === "onboarding" || opacity > 0
        onWantedChanged: load()
        Component.onCompleted: load()
        function load() {
            if (!wanted) source = ""
            else if (!item) setSource("../Onboarding/ModelOnboardingView.qml", {viewModel: content.viewModel})
        }
    }
    Loader {
        id: shellLayer
        objectName: "shellLayer"
        anchors.fill: parent
        opacity: 0
        readonly property bool wanted: content.screen === "shell" || opacity > 0
        onWantedChanged: load()
        Component.onCompleted: load()
        function load() {
            if (!wanted) source = ""
            else if (!item) setSource("ShellLayer.qml", {viewModel: content.viewModel, viewState: shellState})
        }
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
    // Made the first time settings are presented, then kept: it shows while they are.
    Loader {
        id: settingsLoader
        readonly property bool wanted: content.viewModel.isSettingsPresented && content.viewModel.isSignedIn
        onWantedChanged: load()
        Component.onCompleted: load()
        function load() {
            if (wanted && !item) {
                setSource("../Settings/SettingsSheet.qml",
                          {objectName: "settingsSheet", transientParent: content.Window.window, viewModel: content.viewModel})
            }
        }
    }
    Binding {
        target: settingsLoader.item
        when: settingsLoader.item !== null
        property: "visible"
        value: settingsLoader.wanted
    }
    Connections {
        target: settingsLoader.item
        // Without a window manager nobody hands the keyboard back: the main window asks for it.
        function onVisibleChanged() {
            if (!content.settingsWindow.visible && content.Window.window) content.Window.window.requestActivate()
        }
    }
}
