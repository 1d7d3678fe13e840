import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.Update

// The main window's update hooks: each time the window is shown it acknowledges a healthy
// relaunch and starts the once-per-process update check; it presents the update sheet
// while the controller asks for it (skip() runs whenever the sheet closes; the sheet is read
// the first time it is asked for) and the notice of a failed previous update, whose dismissal
// deletes the failure file.
Item {
    id: hooks

    required property AppUpdateController updates
    // The main window the sheet and the notice belong to.
    required property Window mainWindow

    function windowAppeared() {
        hooks.updates.acknowledgeHealthyLaunchIfNeeded()
        hooks.updates.checkOnce()
    }

    Component.onCompleted: if (hooks.mainWindow.visible) hooks.windowAppeared()

    Connections {
        target: hooks.mainWindow
        function onVisibleChanged() {
            if (hooks.mainWindow.visible) hooks.windowAppeared()
        }
    }

    // The sheet is made the first time an update is offered, then kept.
    Loader {
        id: sheetLoader
        function load() {
            if (hooks.updates.isPresented && !item) {
                setSource("UpdateSheet.qml",
                          {objectName: "updateSheet", transientParent: hooks.mainWindow, updates: hooks.updates})
            }
        }
        Component.onCompleted: load()
    }
    Connections {
        target: hooks.updates
        function onIsPresentedChanged() { sheetLoader.load() }
    }
    Binding {
        target: sheetLoader.item
        when: sheetLoader.item !== null
        property: "visible"
        value: hooks.updates.isPresented
    }
    Connections {
        target: sheetLoader.item
        // Without a window manager nobody hands the keyboard back: the main window asks for it.
        function onVisibleChanged() {
            if ((sheetLoader.item as Window).visible) return
            hooks.updates.skip()
            hooks.mainWindow.requestActivate()
        }
    }

    Dialog {
        id: notice
        objectName: "updateFailureNotice"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Update Could Not Be Installed")
        visible: hooks.updates.hasRecoveredFailure
        closePolicy: Popup.CloseOnEscape
        onClosed: hooks.updates.dismissRecoveredFailure()
        // In the Theme's colours, so the notice follows the appearance.
        palette.window: Theme.elevated
        palette.windowText: Theme.textPrimary
        palette.button: Theme.hover
        palette.buttonText: Theme.textPrimary
        palette.light: Theme.hover
        palette.midlight: Theme.selection
        palette.mid: Theme.hover
        palette.dark: Theme.border

        // As wide as its text wraps, within the window.
        width: Math.min(460, hooks.mainWindow.width - 40)

        Label {
            objectName: "updateFailureNoticeText"
            width: notice.availableWidth
            wrapMode: Text.Wrap
            text: hooks.updates.recoveredFailure
            color: Theme.textPrimary
        }

        footer: DialogButtonBox {
            objectName: "updateFailureNoticeFooter"
            // The box draws its own background, which the palette above does not reach.
            background: Rectangle {
                color: Theme.elevated
                radius: 2
            }
            Button {
                objectName: "updateFailureNoticeOK"
                text: qsTr("OK")
                onClicked: {
                    hooks.updates.dismissRecoveredFailure()
                    notice.close()
                }
            }
        }
    }
}
