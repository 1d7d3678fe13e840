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
    // The program's update client; none in tests that load the window alone.
    property AppUpdateController updates: null

    width: 1080
    height: 740
    minimumWidth: 480
    minimumHeight: 420
    visible: true
    title: "Zorvy AI"
    color: Theme.sidebar

    menuBar: MenuBar {
        Menu {
            title: qsTr("File")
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
        active: window.updates !== null
        sourceComponent: UpdateHooks {
            updates: window.updates
            mainWindow: window
        }
    }

    Loader {
        active: window.filePanels !== null
        sourceComponent: FilePanelHost {
            panels: window.filePanels
        }
    }
}
