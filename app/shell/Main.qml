import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Update
import Zorvy.Ui

// The one main window: 1080 × 740 at first, never smaller than 480 × 420, with the File
// menu's commands (New Chat, Settings, Quit: WindowMenuBar.qml); everything below the menu
// bar is ContentView. The first frame draws only Qt Quick's own items.
Window {
    id: window

    required property ChatViewModel viewModel
    // The program's file panels (QuickFilePanels); none in tests that load the window alone.
    property var filePanels: null
    // The program's update client; none in tests that load the window alone.
    property AppUpdateController updates: null

    width: 1080
    height: 740
    minimumWidth: 480
    minimumHeight: 420
    visible: true
    title: "Zorvy AI"
    color: Theme.sidebar

    // The plain style's controls (menu bar, menus, dialogs, fields) in the Theme's colours,
    // so they follow the appearance: every item of the window takes the window's palette, and
    // its popups take it again whenever it changes.
    palette.window: Theme.chat
    palette.windowText: Theme.textPrimary
    palette.base: Theme.input
    palette.alternateBase: Theme.elevated
    palette.text: Theme.textPrimary
    palette.placeholderText: Theme.textTertiary
    palette.button: Theme.sidebar
    palette.buttonText: Theme.textPrimary
    palette.brightText: "white"
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.light: Theme.hover
    palette.midlight: Theme.selection
    palette.mid: Theme.hover
    palette.shadow: "black"
    palette.toolTipBase: Theme.elevated
    palette.toolTipText: Theme.textPrimary

    // Set once the first frame is shown: what that frame does not draw is read from then on,
    // off the interface thread, so it neither delays the frame nor competes with it.
    property bool firstFrameShown: false
    Connections {
        target: window
        enabled: !window.firstFrameShown
        function onFrameSwapped() {
            window.firstFrameShown = true
        }
    }
    onFirstFrameShownChanged: {
        menuBar.setSource("WindowMenuBar.qml", {viewModel: window.viewModel})
        if (window.updates !== null)
            updateHooks.setSource("../Update/UpdateHooks.qml", {updates: window.updates, mainWindow: window})
    }

    // The menu bar (Qt Quick Controls, whose imports would be most of the first window's
    // load) comes after the first frame, in a place kept for it from the start: the plain
    // style's bar is 40 high, so nothing below it moves when it comes. Until it has come, the
    // same three shortcuts act from here (no popup can be open before Qt Quick Controls is
    // read).
    Item {
        id: menuBarPlace
        width: parent.width
        height: menuBar.status === Loader.Ready ? menuBar.height : 40
        Loader {
            id: menuBar
            width: parent.width
            asynchronous: true
        }
    }
    Shortcut {
        sequence: "Ctrl+N"
        enabled: menuBar.status !== Loader.Ready
        onActivated: window.viewModel.newChat()
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: menuBar.status !== Loader.Ready
        onActivated: window.viewModel.isSettingsPresented = true
    }
    Shortcut {
        sequence: "Ctrl+Q"
        enabled: menuBar.status !== Loader.Ready
        onActivated: Qt.quit()
    }

    // Ctrl+N, Ctrl+, and Ctrl+Q act even while a message's text has the keyboard.
    ReadOnlyTextKeys {}
    PopupPalettes { window: window }

    ContentView {
        id: content
        // The window clears to the same colour: no rectangle over the whole window to draw.
        color: "transparent"
        anchors.top: menuBarPlace.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        viewModel: window.viewModel
    }

    // The update hooks do not draw the first frame: read after it.
    Loader {
        id: updateHooks
        asynchronous: true
    }

    // The panels' host (and the dialogs it is made of) is made with the first panel asked for.
    Loader {
        id: panelHost
        readonly property bool wanted: window.filePanels !== null && window.filePanels.hostWanted
        onWantedChanged: if (wanted && !item) setSource("FilePanelHost.qml", {panels: window.filePanels})
        onLoaded: window.filePanels.hostReady()
        Component.onCompleted: if (window.filePanels !== null) window.filePanels.expectHost()
    }
    Binding {
        target: panelHost.item
        when: panelHost.item !== null
        // A panel asked for while the settings window is shown came from it (the main window
        // takes no clicks then): it opens over the settings window.
        property: "hostWindow"
        value: content.settingsWindow && content.settingsWindow.visible ? content.settingsWindow : window
    }
}
