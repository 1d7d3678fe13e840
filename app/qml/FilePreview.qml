import QtQuick
import QtQuick.Controls
import Zorvy.Ui

// The in-window preview of a file: an image, the pages of a PDF, or the start of a text
// file. Closing it in any way emits `closed`.
Popup {
    id: preview

    required property string path
    signal closed()

    readonly property var info: FileArtifacts.preview(path)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.8 : 600
    height: parent ? parent.height * 0.85 : 500
    modal: true
    focus: true
    visible: true
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: preview.closed()

    background: Rectangle {
        radius: 12
        color: Theme.chat
        border.color: Theme.border
    }

    Column {
        anchors.fill: parent
        spacing: 10

        Row {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width - 30 - 8
                anchors.verticalCenter: parent.verticalCenter
                text: preview.info.name
                elide: Text.ElideMiddle
                color: Theme.textPrimary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            IconButton {
                symbol: "xmark.circle.fill"
                help: qsTr("Close")
                onClicked: preview.close()
            }
        }

        Item {
            width: parent.width
            height: parent.height - 48

            Image {
                id: picture
                visible: preview.info.kind === "image" || preview.info.kind === "pdf"
                anchors.fill: parent
                anchors.bottomMargin: preview.info.kind === "pdf" ? 34 : 0
                source: visible ? preview.info.url : ""
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width * 2
            }
            Row {
                visible: preview.info.kind === "pdf" && picture.frameCount > 1
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                IconButton {
                    symbol: "chevron.left"
                    help: qsTr("Previous page")
                    enabled: picture.currentFrame > 0
                    onClicked: picture.currentFrame -= 1
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: (picture.currentFrame + 1) + " / " + picture.frameCount
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                IconButton {
                    symbol: "chevron.right"
                    help: qsTr("Next page")
                    enabled: picture.currentFrame < picture.frameCount - 1
                    onClicked: picture.currentFrame += 1
                }
            }
            ScrollView {
                visible: preview.info.kind === "text"
                anchors.fill: parent
                TextArea {
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: preview.info.kind === "text" ? preview.info.text : ""
                    color: Theme.textPrimary
                    font.family: "monospace"
                    font.pixelSize: 12
                    background: null
                }
            }
            Text {
                visible: preview.info.kind === "none"
                anchors.centerIn: parent
                text: qsTr("No preview available")
                color: Theme.textTertiary
                font.pixelSize: 13
            }
        }
    }
}
