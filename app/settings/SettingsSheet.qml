import QtQuick
import QtQuick.Window
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings sheet: a modal window over the main one, at least 980 × 640 and 1080 × 740
// when opened, holding a settings view built anew for each opening (general page, empty
// search) and dropped when the sheet closes, so a closed sheet holds no pages. Closing the
// window or pressing Escape clears the view model's request.
Window {
    id: sheet

    required property ChatViewModel viewModel

    modality: Qt.WindowModal
    title: qsTr("Settings")
    width: 1080
    height: 740
    minimumWidth: 980
    minimumHeight: 640
    color: Theme.chat
    onClosing: viewModel.isSettingsPresented = false

    // The plain style's controls and the panels opened over this window (folder and save
    // panels) in the Theme's colours, as in the main window.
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

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: sheet.visible
        onActivated: sheet.viewModel.isSettingsPresented = false
    }

    Loader {
        objectName: "settingsContent"
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: SettingsView {
            viewModel: sheet.viewModel
            initialPage: "general"
        }
    }
}
