import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's Memory page: the two permanent-memory switches (the second one
// disabled while memory is off, still showing its value), the saved facts with a way to
// forget each, and "Forget everything…" after a confirmation. The list is reloaded each
// time the page is shown. Facts and the status line are shown as plain text.
Column {
    id: page

    required property ChatViewModel viewModel

    readonly property var memorySettings: viewModel.permanentMemorySettings

    spacing: 22
    Component.onCompleted: viewModel.refreshPermanentMemory()

    SettingsCard {
        title: qsTr("Cross-chat memory")
        footnote: qsTr("Relevant memories add at most 4 KB to a model prompt and do not load another model.")

        SettingsRow {
            title: qsTr("Use permanent memory")
            subtitle: qsTr("Apply relevant saved preferences and context in every chat")
            SettingsToggle {
                objectName: "memoryEnabledToggle"
                value: page.memorySettings.enabled
                onFlipped: on => page.viewModel.setPermanentMemoryEnabled(on)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Save useful facts automatically")
            subtitle: qsTr("The model may save stable user-stated facts; secrets and temporary details are rejected")
            SettingsToggle {
                objectName: "automaticSavingToggle"
                enabled: page.memorySettings.enabled
                value: page.memorySettings.automaticSaving
                onFlipped: on => page.viewModel.setAutomaticMemorySaving(on)
            }
        }
    }

    SettingsCard {
        title: qsTr("Saved memories")
        footnote: qsTr("Corrections update a semantic key instead of creating another copy.")

        Text {
            objectName: "noMemories"
            visible: page.viewModel.permanentMemories.count === 0
            width: parent.width
            text: qsTr("Nothing has been saved yet.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Repeater {
            id: rows
            model: page.viewModel.permanentMemories
            delegate: MemoryRow {
                required property var record
                required property int index
                memory: record
                last: index === rows.count - 1
                onForget: page.viewModel.deletePermanentMemory(record.memoryId)
            }
        }
        Item { width: 1; height: 18 }
        Item {
            width: parent.width
            height: Math.max(refreshButton.implicitHeight, forgetAllButton.implicitHeight)
            ActionButton {
                id: refreshButton
                objectName: "refreshButton"
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Bordered
                symbol: "arrow.clockwise"
                text: qsTr("Refresh")
                onClicked: page.viewModel.refreshPermanentMemory()
            }
            ActionButton {
                id: forgetAllButton
                objectName: "forgetAllButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: ActionButton.Bordered
                destructive: true
                text: qsTr("Forget everything…")
                enabled: page.viewModel.permanentMemories.count > 0
                onClicked: clearAlert.open()
            }
        }
        Item { width: 1; height: 8; visible: memoryStatus.visible }
        StatusText {
            id: memoryStatus
            objectName: "memoryStatus"
            text: page.viewModel.permanentMemoryStatus
        }
    }

    SettingsAlert {
        id: clearAlert
        objectName: "clearMemoryAlert"
        title: qsTr("Forget every permanent memory?")
        message: qsTr("Chats and account connections will not be removed.")
        confirmText: qsTr("Forget everything")
        onConfirmed: page.viewModel.clearPermanentMemory()
    }
}
