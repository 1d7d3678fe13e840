import QtQuick
import Zorvy.Controls
import Zorvy.Chat

// One message of the transcript. A user message is a bubble at the trailing edge with its
// images and a copy button that shows while the pointer is over the row; an assistant
// message is the avatar beside its images, reasoning, answer and file cards.
Item {
    id: row

    required property string messageId
    required property string role
    required property string text
    property string reasoning
    property var imagePaths: []
    property var filePaths: []

    signal saveAs(string path)
    signal reveal(string path)

    property bool copied: false
    property string previewPath

    readonly property bool isUser: role === "user"

    implicitHeight: isUser ? userColumn.implicitHeight : assistantRow.implicitHeight

    HoverHandler {
        id: hover
        enabled: row.isUser
    }

    Timer {
        id: copiedReset
        interval: 1200
        onTriggered: row.copied = false
    }

    component Thumbnails: Row {
        id: strip
        required property var paths
        visible: paths.length > 0
        spacing: 8
        Repeater {
            model: strip.paths
            delegate: Rectangle {
                required property string modelData
                width: 130
                height: 96
                radius: 10
                color: Theme.hover
                // The picture comes with its corners rounded like the placeholder's.
                Image {
                    objectName: "thumbnailImage"
                    anchors.fill: parent
                    source: "image://zorvy/thumbnail/10/130x96/" + encodeURIComponent(parent.modelData)
                    asynchronous: true
                    sourceSize.width: 130 * Screen.devicePixelRatio
                    sourceSize.height: 96 * Screen.devicePixelRatio
                }
            }
        }
    }

    Column {
        id: userColumn
        visible: row.isUser
        anchors.right: parent.right
        width: Math.min(implicitWidth, row.width - 48)
        spacing: 4

        Thumbnails {
            anchors.right: parent.right
            paths: row.imagePaths
        }
        Rectangle {
            anchors.right: parent.right
            width: Math.min(bubbleText.implicitWidth, row.width - 48 - 30) + 30
            height: bubbleText.height + 20
            radius: 18
            color: Theme.userBubble
            TextEdit {
                id: bubbleText
                objectName: "userBubbleText"
                x: 15
                y: 10
                width: Math.min(implicitWidth, row.width - 48 - 30)
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: row.text
                color: Theme.textPrimary
                selectionColor: Theme.selection
                font.pixelSize: 15
            }
        }
        Item {
            anchors.right: parent.right
            width: 28
            height: 20
            opacity: hover.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            IconButton {
                objectName: "copyButton"
                anchors.fill: parent
                anchors.rightMargin: 2
                symbol: row.copied ? "checkmark" : "square.on.square"
                help: qsTr("Copy message")
                onClicked: {
                    WindowActions.copyText(row.text)
                    row.copied = true
                    copiedReset.restart()
                }
            }
        }
    }

    Row {
        id: assistantRow
        visible: !row.isUser
        width: row.width
        spacing: 12

        AssistantAvatar {}

        Column {
            id: assistantColumn
            topPadding: 2
            width: row.width - 26 - 12 - 36
            spacing: 8

            Thumbnails {
                paths: row.imagePaths
            }
            ReasoningBlock {
                visible: row.reasoning.length > 0
                width: assistantColumn.width
                text: row.reasoning
                answered: row.text.length > 0
            }
            MarkdownText {
                visible: row.text.length > 0
                width: assistantColumn.width
                text: row.isUser ? "" : row.text
            }
            Repeater {
                model: row.filePaths
                delegate: FileArtifactCard {
                    required property string modelData
                    width: Math.min(520, assistantColumn.width)
                    path: modelData
                    onPreview: row.previewPath = modelData
                    onSaveAs: row.saveAs(modelData)
                    onReveal: row.reveal(modelData)
                }
            }
        }
    }

    Loader {
        active: row.previewPath.length > 0
        sourceComponent: FilePreview {
            path: row.previewPath
            onDismissed: row.previewPath = ""
        }
    }
}
