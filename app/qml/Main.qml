import QtQuick
import QtQuick.Controls
import Zorvy.Ui

// The one main window: 1080 × 740 at first, never smaller than 480 × 420, with the File
// menu's two commands; everything inside is ContentView.
ApplicationWindow {
    id: window

    required property ChatViewModel viewModel
    // The program's file panels (QuickFilePanels); none in tests that load the window alone.
    property var filePanels: null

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
    palette.dark: Theme.border
    palette.shadow: "black"
    palette.toolTipBase: Theme.elevated
    palette.toolTipText: Theme.textPrimary

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: qsTr("File")
            // Each entry shows its shortcut at its trailing edge.
            delegate: MenuItem {
                id: entry
                objectName: "fileMenuItem"
                contentItem: Row {
                    spacing: 24
                    Text {
                        width: Math.max(implicitWidth, entry.availableWidth - hint.implicitWidth - 24)
                        text: entry.text
                        font: entry.font
                        color: entry.enabled ? Theme.textPrimary : Theme.textTertiary
                        verticalAlignment: Text.AlignVCenter
                    }
                    Text {
                        id: hint
                        objectName: "shortcutHint"
                        text: entry.action && entry.action.shortcut ? String(entry.action.shortcut) : ""
                        font: entry.font
                        color: Theme.textTertiary
                        verticalAlignment: Text.AlignVCenter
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
        }
    }

    ContentView {
        anchors.fill: parent
        viewModel: window.viewModel
    }

    Loader {
        active: window.filePanels !== null
        sourceComponent: FilePanelHost {
            panels: window.filePanels
        }
    }
}
