import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Update
import Zorvy.Ui

// The one main window: 1080 × 740 at first, never smaller than 480 × 420, with the File
// menu's commands (New Chat, Settings, Quit); everything inside is ContentView.
ApplicationWindow {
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
    // so they follow the appearance.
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

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: qsTr("File")
            // Each entry shows its shortcut at its trailing edge; the menu is as wide as its
            // widest entry.
            width: {
                let widest = 200
                for (let i = 0; i < count; ++i) {
                    const item = itemAt(i)
                    if (item) widest = Math.max(widest, item.implicitWidth + leftPadding + rightPadding)
                }
                return widest
            }
            delegate: MenuItem {
                id: entry
                objectName: "fileMenuItem"
                // The label at the leading edge, the shortcut at the trailing edge.
                contentItem: Item {
                    implicitWidth: children[0].implicitWidth + 32 + children[1].implicitWidth
                    implicitHeight: Math.max(children[0].implicitHeight, children[1].implicitHeight)
                    Text {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.text
                        font: entry.font
                        color: entry.enabled ? Theme.textPrimary : Theme.textTertiary
                    }
                    Text {
                        objectName: "shortcutHint"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.action && entry.action.shortcut ? String(entry.action.shortcut) : ""
                        font: entry.font
                        color: Theme.textTertiary
                    }
                }
            }
            Action {
                text: qsTr("New Chat")
                shortcut: "Ctrl+N"
                onTriggered: window.viewModel.newChat()
            }
            Action {
                // The ellipsis follows the translated word.
                text: qsTr("Settings") + "…"
                shortcut: "Ctrl+,"
                onTriggered: window.viewModel.isSettingsPresented = true
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("Quit Zorvy AI")
                shortcut: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
    }

    // Ctrl+N, Ctrl+, and Ctrl+Q act even while a message's text has the keyboard.
    ReadOnlyTextKeys {}

    ContentView {
        id: content
        anchors.fill: parent
        viewModel: window.viewModel
    }

    // The update hooks do not draw the first frame: read off the interface thread and made
    // once the window is up.
    Loader {
        asynchronous: true
        Component.onCompleted: {
            if (window.updates !== null)
                setSource("../Update/UpdateHooks.qml", {updates: window.updates, mainWindow: window})
        }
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
