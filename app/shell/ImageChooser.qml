import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Zorvy.Controls
import Zorvy.Ui

// The program's own image chooser, for desktops without a chooser of their own: one folder
// at a time (typed in the path field or entered by clicking a folder), image files only;
// clicking a file marks or unmarks it, up to `limit` files in the order clicked, and
// "Attach" hands the marked files over in that order. `chosen(urls)` fires once per opening
// that ends with "Attach", `cancelled()` once for every other way of closing.
Dialog {
    id: chooser
    objectName: "imageChooser"

    property url folder
    property int limit: 3
    property var marked: []
    property bool answered: false

    signal chosen(var urls)
    signal cancelled()

    function openIn(start: url) {
        marked = []
        answered = false
        if (String(folder) === "") folder = start
        open()
    }
    function toggle(url: url) {
        const text = String(url)
        const at = marked.findIndex(u => String(u) === text)
        if (at >= 0) marked = marked.slice(0, at).concat(marked.slice(at + 1))
        else if (marked.length < limit) marked = marked.concat([url])
    }
    function isMarked(url: url): bool {
        const text = String(url)
        return marked.some(u => String(u) === text)
    }
    function go(path: string) {
        const trimmed = path.trim()
        if (trimmed.length === 0) return
        const target = trimmed.startsWith("file:") ? trimmed : "file://" + encodeURI(trimmed)
        folder = target
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(480, parent ? parent.height - 40 : 480)
    modal: true
    title: qsTr("Choose up to three images")
    palette.window: Theme.chat
    palette.windowText: Theme.textPrimary
    palette.base: Theme.input
    palette.text: Theme.textPrimary
    palette.button: Theme.elevated
    palette.buttonText: Theme.textPrimary
    palette.mid: Theme.border
    palette.dark: Theme.border
    // Marked files keep readable text on their highlight.
    palette.highlightedText: Theme.textPrimary

    onAccepted: {
        answered = true
        chosen(marked)
    }
    onClosed: if (!answered) cancelled()

    FolderListModel {
        id: files
        folder: chooser.folder
        showDirs: true
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        nameFilters: ["*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.heic", "*.heif",
                      "*.PNG", "*.JPG", "*.JPEG", "*.GIF", "*.WEBP", "*.HEIC", "*.HEIF"]
        sortCaseSensitive: false
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Button {
                objectName: "chooserUp"
                text: "↑"
                enabled: String(files.parentFolder) !== ""
                onClicked: chooser.folder = files.parentFolder
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Enclosing folder")
            }
            TextField {
                objectName: "chooserPath"
                Layout.fillWidth: true
                placeholderText: qsTr("Folder")
                text: decodeURIComponent(String(chooser.folder).replace(/^file:\/\//, ""))
                selectByMouse: true
                onAccepted: chooser.go(text)
            }
        }

        ListView {
            objectName: "chooserList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: files
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                objectName: "chooserEntry:" + fileName

                required property string fileName
                required property url fileUrl
                required property bool fileIsDir

                width: ListView.view.width
                highlighted: !fileIsDir && chooser.isMarked(fileUrl)
                text: (fileIsDir ? "📁  " : (highlighted ? "✓  " : "     ")) + fileName
                onClicked: {
                    if (fileIsDir) chooser.folder = fileUrl
                    else chooser.toggle(fileUrl)
                }
            }
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 12
        spacing: 8
        Button {
            objectName: "chooserAttach"
            text: qsTr("Attach")
            enabled: chooser.marked.length > 0
            onClicked: chooser.accept()
        }
        Button {
            text: qsTr("Cancel")
            onClicked: chooser.reject()
        }
    }
}
