import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The model picker: the selected model's tier icon and brand (or "Zorvy AI" and
// "No model"), opening the catalogue, whose entries can be chosen only when installed and
// fitting this computer, then "Refresh models".
HoverPill {
    id: picker

    required property ChatViewModel viewModel
    required property ContentViewState viewState
    readonly property var model: viewModel.selectedModel

    objectName: "modelPicker"
    onClicked: menu.popup(picker, 0, picker.height)

    contentItem: Row {
        leftPadding: 12
        rightPadding: 12
        topPadding: 7
        bottomPadding: 7
        spacing: 6
        Text {
            objectName: "pickerTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: picker.model ? picker.viewState.selectedModelTitle() : "Zorvy AI"
            color: Theme.textPrimary
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            visible: !picker.model
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("No model")
            color: Theme.textSecondary
            font.pixelSize: 15
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 10
            color: Theme.textTertiary
        }
    }

    Menu {
        id: menu
        objectName: "modelMenu"
        // As wide as its widest entry (the reason an entry is disabled is at its end), within
        // the window.
        readonly property real widestEntry: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const entry = itemAt(i)
                if (entry) widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }
        width: Math.max(200, Math.min(widestEntry + leftPadding + rightPadding,
                                      picker.Window.width > 0 ? picker.Window.width - 24 : widestEntry))
        Repeater {
            model: picker.viewModel.catalog
            delegate: MenuItem {
                objectName: "modelMenuEntry"
                required property var record
                // Built anew when the selection or the language changes, whatever the
                // selection (none included).
                text: {
                    void picker.viewModel.selectedModel
                    void picker.viewModel.language
                    return picker.viewState.menuLabel(record)
                }
                enabled: picker.viewState.entryEnabled(record)
                onTriggered: if (record.installed) picker.viewModel.selectModel(record.installed.id)
            }
        }
        // Installed folders of the user's own, after the tiers.
        Repeater {
            model: {
                void picker.viewModel.models
                void picker.viewModel.catalog
                void picker.viewModel.selectedModel
                void picker.viewModel.language
                return picker.viewState.ownModels()
            }
            delegate: MenuItem {
                objectName: "modelMenuOwnEntry"
                required property var modelData
                text: modelData.label
                onTriggered: picker.viewModel.selectModel(modelData.id)
            }
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Refresh models")
            onTriggered: picker.viewModel.refreshModels()
        }
    }
}
