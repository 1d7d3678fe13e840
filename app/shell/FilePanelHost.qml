import QtQuick
import QtQuick.Dialogs
import QtQuick.Window
import Zorvy.Controls
import Zorvy.Ui

// Shows the file panels the view model asks for (QuickFilePanels) and hands the user's
// choice back; one panel at a time. Place one in the main window; each panel opens over
// `hostWindow` as it is when the panel is asked for.
Item {
    id: host

    required property var panels
    // The window a panel opens over (the topmost one the user works in); this item's window
    // when unset.
    property Window hostWindow: null
    readonly property var panelWindow: hostWindow ? hostWindow : host.Window.window
    property int folderRequest: -1
    property int imagesRequest: -1
    property int saveRequest: -1

    // Qt's own panels in colours of their own that read in both appearances, and Return in
    // the file-name field accepting the save panel.
    FilePanelLook {
        id: look
        surface: Theme.elevated
        pressedSurface: Theme.input
        selectedText: Theme.textPrimary
        pathBar: Theme.input
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("Choose a folder Zorvy AI may work in")
        acceptLabel: qsTr("Allow Folder")
        onAccepted: host.panels.answer(host.folderRequest, [selectedFolder], currentFolder)
        onRejected: host.panels.answer(host.folderRequest, [])
    }

    // The desktop's chooser takes several files in one choice; Qt's own one file only, so
    // without a desktop chooser the program's own image chooser is used.
    FileDialog {
        id: imagesDialog
        objectName: "imagesDialog"
        title: qsTr("Choose up to three images")
        acceptLabel: qsTr("Attach")
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.heif)"]
        onAccepted: host.panels.answer(host.imagesRequest, selectedFiles, currentFolder)
        onRejected: host.panels.answer(host.imagesRequest, [])
    }

    ImageChooser {
        id: ownImageChooser
        onChosen: urls => host.panels.answer(host.imagesRequest, urls)
        onCancelled: host.panels.answer(host.imagesRequest, [])
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        // A whole path typed in Qt's panel is the place; the panel itself would put it under
        // its current folder.
        onAccepted: {
            const typed = look.typedPath()
            host.panels.answer(host.saveRequest, [typed.length > 0 ? typed : selectedFile], currentFolder)
        }
        onRejected: host.panels.answer(host.saveRequest, [])
    }

    Connections {
        target: host.panels

        function onFolderRequested(id) {
            host.folderRequest = id
            folderDialog.parentWindow = host.panelWindow
            folderDialog.open()
            look.dress(host.panelWindow)
        }
        function onImagesRequested(id) {
            host.imagesRequest = id
            imagesDialog.parentWindow = host.panelWindow
            if (host.panels.desktopChooser) {
                imagesDialog.open()
                look.dress(host.panelWindow)
            } else {
                ownImageChooser.openIn(host.panels.imagesFolder)
            }
        }
        function onSaveRequested(id, title, acceptLabel, proposedFile, nameFilters) {
            host.saveRequest = id
            saveDialog.parentWindow = host.panelWindow
            saveDialog.title = title.length > 0 ? qsTr(title) : qsTr("Save")
            saveDialog.acceptLabel = acceptLabel.length > 0 ? qsTr(acceptLabel) : qsTr("Save")
            saveDialog.nameFilters = nameFilters
            saveDialog.selectedFile = proposedFile
            saveDialog.open()
            look.dress(host.panelWindow)
        }
    }
}
