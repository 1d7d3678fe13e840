import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import Zorvy.Controls
import Zorvy.Chat

// The in-window preview of a file: an image, the pages of a PDF (or of an Office file's PDF
// copy) to scroll and zoom, or the start of a text file. Closing it in any way emits `dismissed` (the popup's own `closed` stays as it is, so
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
    // The pages' zoom: 1 fits a page to the preview's width.
    property real zoom: 1
    readonly property real minimumZoom: 0.5
    readonly property real maximumZoom: 4
    function zoomBy(factor: real) {
        preview.zoom = Math.min(preview.maximumZoom, Math.max(preview.minimumZoom, preview.zoom * factor))
    }
    Shortcut {
        enabled: preview.showsPages
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        onActivated: preview.zoomBy(1.25)
    }
    Shortcut {
        enabled: preview.showsPages
        sequences: [StandardKey.ZoomOut]
        onActivated: preview.zoomBy(1 / 1.25)
    }
    Shortcut {
        enabled: preview.showsPages
        sequence: "Ctrl+0"
        onActivated: preview.zoom = 1
    }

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

            Image {
                id: picture
                objectName: "previewPicture"
                visible: preview.info.kind === "image"
                anchors.fill: parent
                source: visible ? preview.info.url : ""
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width * 2
            }

            // The pages, fit to the preview's width and on a backdrop that sets the paper apart
            // in either appearance, each with a thin edge; the first page is drawn as soon as
            // the document opens, the others as they scroll into view.
            Rectangle {
                id: backdrop
                objectName: "pageBackdrop"
                visible: preview.showsPages
                anchors.fill: parent
                anchors.bottomMargin: 38
                radius: 8
                color: Theme.dark ? "#111113" : "#84878e"
                clip: true

                ListView {
                    id: pages
                    objectName: "previewPages"
                    anchors.fill: parent
                    readonly property real margin: 14
                    // The width of a page at zoom 1: the backdrop's, less its margins.
                    readonly property real fitWidth: Math.max(40, width - 2 * margin)
                    readonly property real pageWidth: fitWidth * preview.zoom
                    // The page at the middle of the view, from 0.
                    readonly property int shownPage: {
                        const at = indexAt(contentX + width / 2, contentY + height / 2)
                        return at >= 0 ? at : Math.max(0, indexAt(contentX + width / 2, contentY + margin + 1))
                    }
                    model: preview.showsPages && document.status === PdfDocument.Ready ? document.pageCount : 0
                    topMargin: margin
                    bottomMargin: margin
                    leftMargin: margin
                    rightMargin: margin
                    spacing: margin
                    contentWidth: pageWidth
                    flickableDirection: Flickable.AutoFlickIfNeeded
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    ScrollBar.horizontal: ScrollBar {}

                    delegate: Rectangle {
                        id: page
                        objectName: "previewPage"
                        required property int index
                        readonly property size points: document.pagePointSize(index)
                        readonly property alias image: pageImage
                        // Centred while narrower than the view.
                        x: Math.max(0, (pages.fitWidth - width) / 2)
                        width: pages.pageWidth
                        height: points.width > 0 ? Math.round(width * points.height / points.width) : Math.round(width * 1.414)
                        color: "white"
                        border.width: 1
                        border.color: Theme.dark ? "#5a5a60" : "#4a4d54"

                        // Drawn by Qt's PDF image reader, which renders a page at the size asked.
                        Image {
                            id: pageImage
                            objectName: "previewPageImage"
                            anchors.fill: parent
                            anchors.margins: 1
                            source: document.source
                            currentFrame: page.index
                            asynchronous: true
                            // One rendered pixel for each pixel of the screen: rendered again at
                            // the new size when the preview is resized or zoomed.
                            sourceSize.width: Math.round(width * Screen.devicePixelRatio)
                            sourceSize.height: Math.round(height * Screen.devicePixelRatio)
                            fillMode: Image.Stretch
                        }
                    }
                }
            }
            PdfDocument {
                id: document
                source: !preview.showsPages ? "" : preview.info.kind === "office" ? preview.pdfUrl : preview.info.url
            }
            Row {
                objectName: "pageControls"
                visible: preview.showsPages && pages.count > 0
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                IconButton {
                    objectName: "previousPageButton"
                    symbol: "chevron.left"
                    help: qsTr("Previous page")
                    enabled: pages.shownPage > 0
                    onClicked: pages.positionViewAtIndex(pages.shownPage - 1, ListView.Beginning)
                }
                Text {
                    objectName: "pageNumber"
                    anchors.verticalCenter: parent.verticalCenter
                    text: (pages.shownPage + 1) + " / " + pages.count
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                IconButton {
                    objectName: "nextPageButton"
                    symbol: "chevron.right"
                    help: qsTr("Next page")
                    enabled: pages.shownPage < pages.count - 1
                    onClicked: pages.positionViewAtIndex(pages.shownPage + 1, ListView.Beginning)
                }
                Item { width: 10; height: 1 }
                IconButton {
                    objectName: "zoomOutButton"
                    symbol: "minus.circle"
                    help: qsTr("Zoom out")
                    enabled: preview.zoom > preview.minimumZoom
                    onClicked: preview.zoomBy(1 / 1.25)
                }
                Text {
                    objectName: "zoomLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Math.round(preview.zoom * 100) + "%"
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                IconButton {
                    objectName: "zoomInButton"
                    symbol: "plus"
                    help: qsTr("Zoom in")
                    enabled: preview.zoom < preview.maximumZoom
                    onClicked: preview.zoomBy(1.25)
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
