import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls
import Zorvy.Chat

// A file a tool produced: its symbol, name and detail line, and three actions that are
// disabled while nothing is at the path. The file system is asked each time the card is
// drawn.
Rectangle {
    id: card

    required property string path
    signal preview()
    signal saveAs()
    signal reveal()

    readonly property var info: FileArtifacts.describe(path)

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.elevated
    border.color: Theme.border
    border.width: 1

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 12

        Row {
            spacing: 12
            Rectangle {
                width: 38
                height: 38
                radius: 9
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                Symbol {
                    objectName: "fileIcon"
                    anchors.centerIn: parent
                    name: card.info.icon
                    size: 22
                    color: Theme.accent
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                width: column.width - 50 - 8
                Text {
                    width: parent.width
                    text: card.info.name
                    elide: Text.ElideMiddle
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "fileDetail"
                    text: card.info.detail
                    color: Theme.textTertiary
                    font.pixelSize: 11
                }
            }
        }
        Row {
            spacing: 8
            CardButton {
                objectName: "previewButton"
                label: qsTr("Preview")
                symbol: "eye"
                available: card.info.exists
                onClicked: card.preview()
            }
            CardButton {
                objectName: "saveAsButton"
                label: qsTr("Save As…")
                symbol: "square.and.arrow.down"
                available: card.info.exists
                onClicked: card.saveAs()
            }
            CardButton {
                objectName: "revealButton"
                label: qsTr("Show in File Manager")
                symbol: "folder"
                available: card.info.exists
                onClicked: card.reveal()
            }
        }
    }

    component CardButton: T.AbstractButton {
        id: button
        property string label
        property string symbol
        property bool available
        enabled: available
        opacity: !enabled ? 0.4 : pressed ? 0.7 : 1
        hoverEnabled: true
        implicitWidth: buttonRow.implicitWidth + 8
        implicitHeight: buttonRow.implicitHeight + 6
        Row {
            id: buttonRow
            x: 4
            y: 3
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: 12
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                color: Theme.accent
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }
}
