import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// The main window's menu bar: the File menu's commands (New Chat, Settings, Quit), each with
// its shortcut. Main.qml reads it once the window's first frame is shown.
MenuBar {
    id: bar

    required property ChatViewModel viewModel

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
            onTriggered: bar.viewModel.newChat()
        }
        Action {
            // The ellipsis follows the translated word.
            text: qsTr("Settings") + "…"
            shortcut: "Ctrl+,"
            onTriggered: bar.viewModel.isSettingsPresented = true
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
