import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.Chat

// The in-window preview of a file: an image, the pages of a PDF, or the start of a text
// file. Closing it in any way emits `dismissed` (the popup's own `closed` stays as it is, so
// the host hears of every way it closes).
Popup {
    id: preview
    objectName: "filePreview"

    required property string path
    signal dismissed()

    readonly property var info: FileArtifacts.preview(path)
    // An Office file is shown as its PDF copy: "converting" until the copy exists, then
    // "ready" with `pdfUrl`, or "failed" with `failure`.
    property string officeState: "converting"
    property url pdfUrl
    property string failure
    readonly property bool showsPages: info.kind === "pdf" || (info.kind === "office" && officeState === "ready")

    Component.onCompleted: if (info.kind === "office") OfficePreviews.request(path)
    Connections {
        target: OfficePreviews
        enabled: preview.info.kind === "office"
        function onReady(path: string, pdf: url) {
            if (path !== preview.path) return
            preview.pdfUrl = pdf
            preview.officeState = "ready"
        }
        function onFailed(path: string, message: string) {
            if (path !== preview.path) return
            preview.failure = message
            preview.officeState = "failed"
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.8 : 600
    height: parent ? parent.height * 0.85 : 500
    modal: true
    focus: true
    visible: true
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: preview.dismissed()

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
                objectName: "closePreviewButton"
                symbol: "xmark.circle.fill"
                help: qsTr("Close")
                onClicked: preview.close()
            }
        }

        Item {
            width: parent.width
            height: parent.height - 48

            // PDF pages come without a background of their own: paper white under them, in
            // either appearance.
            Rectangle {
                visible: preview.showsPages && picture.status === Image.Ready
                x: picture.x + (picture.width - picture.paintedWidth) / 2
                y: picture.y + (picture.height - picture.paintedHeight) / 2
                width: picture.paintedWidth
                height: picture.paintedHeight
                color: "white"
            }
            Image {
                id: picture
                objectName: "previewPicture"
                visible: preview.info.kind === "image" || preview.showsPages
                anchors.fill: parent
                anchors.bottomMargin: preview.showsPages ? 34 : 0
                source: !visible ? "" : preview.info.kind === "office" ? preview.pdfUrl : preview.info.url
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width * 2
            }
            Row {
                visible: preview.showsPages && picture.frameCount > 1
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
            Column {
                objectName: "officeConverting"
                visible: preview.info.kind === "office" && preview.officeState === "converting"
                anchors.centerIn: parent
                spacing: 10
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Preparing the preview…")
                    color: Theme.textSecondary
                    font.pixelSize: 13
                }
            }
            Column {
                objectName: "officeFailed"
                visible: preview.info.kind === "office" && preview.officeState === "failed"
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                spacing: 6
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("This file could not be converted for the preview.")
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "officeFailure"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: preview.failure
                    color: Theme.textSecondary
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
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
