import QtQuick
import QtQuick.Window
import Zorvy.Ui

// The settings sheet: a modal window over the main one, at least 980 × 640, holding the
// settings view on its general page. Closing it clears the view model's request.
Window {
    id: sheet

    required property ChatViewModel viewModel

    modality: Qt.WindowModal
    title: qsTr("Settings")
    width: 980
    height: 640
    minimumWidth: 980
    minimumHeight: 640
    color: Theme.chat
    onClosing: viewModel.isSettingsPresented = false

    SettingsView {
        anchors.fill: parent
        viewModel: sheet.viewModel
        initialPage: "general"
    }
}
