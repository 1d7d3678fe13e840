import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Zorvy.Controls
import Zorvy.Update

// The update sheet: a modal window over the main one offering the update the controller
// found, with its release notes, the installation's progress or failure, and Skip and
// Update. It shows the controller's state only; closing it in any way calls skip(), which
// the controller refuses while an installation runs (the window then stays open).
Window {
    id: sheet

    required property AppUpdateController updates

    // The height the content asks for. A window manager may keep another one (some keep a
    // window's first size): the buttons stay at the bottom edge whatever the height, and the
    // rest scrolls above them.
    readonly property int contentHeight: body.implicitHeight + footer.implicitHeight + 24 + 18 + 24

    modality: Qt.WindowModal
    flags: Qt.Dialog
    title: "Zorvy AI"
    color: Theme.chat
    width: 520
    height: contentHeight
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: Math.min(contentHeight, footer.implicitHeight + 48 + 40)

    onClosing: function (close) {
        // Interactive dismissal is blocked while busy.
        if (sheet.updates.isBusy) close.accepted = false
        sheet.updates.skip()
    }

    Shortcut {
        sequence: "Escape"
        enabled: !sheet.updates.isBusy
        onActivated: sheet.updates.skip()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !sheet.updates.isBusy && sheet.updates.hasManifest
        onActivated: sheet.updates.install()
    }

    Flickable {
        id: scroller
        objectName: "updateSheetScroller"
        x: 24
        y: 24
        width: sheet.width - 48
        height: Math.max(0, footer.y - 18 - y)
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: body
            objectName: "updateSheetBody"
            width: scroller.width
            spacing: 18

            RowLayout {
                spacing: 14
                Layout.fillWidth: true

                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "arrow.down.app.fill"
                    size: 34
                    color: Theme.accent
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true

                    Label {
                        objectName: "updateTitle"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("A Zorvy AI update is available")
                        color: Theme.textPrimary
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "updateVersionLine"
                        visible: sheet.updates.hasManifest
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Version %@ (build %@)").replace("%@", sheet.updates.latestVersion).replace("%@", sheet.updates.latestBuild)
                        color: Theme.textSecondary
                    }
                }
            }

            ColumnLayout {
                objectName: "releaseNotesBlock"
                visible: sheet.updates.showsReleaseNotes
                spacing: 8
                Layout.fillWidth: true

                Label {
                    objectName: "releaseNotesHeading"
                    text: qsTr("What\u2019s new")
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(180, notes.implicitHeight)
                    ScrollBar.vertical.policy: notes.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                    TextEdit {
                        id: notes
                        objectName: "releaseNotes"
                        width: body.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: sheet.updates.releaseNotes
                        color: Theme.textPrimary
                        selectionColor: Theme.selection
                    }
                }
            }

            RowLayout {
                objectName: "updateProgressRow"
                visible: sheet.updates.isBusy
                spacing: 10

                BusyIndicator {
                    objectName: "updateSpinner"
                    running: sheet.updates.isBusy
                    // No padding: the style's own would leave a few pixels of the 18 to draw in.
                    padding: 0
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Label {
                    text: sheet.updates.statusText
                    color: Theme.textSecondary
                }
            }

            Rectangle {
                objectName: "updateFailureBox"
                visible: sheet.updates.isFailed
                Layout.fillWidth: true
                implicitHeight: failure.implicitHeight + 24
                radius: 10
                color: Qt.rgba(1, 0.23, 0.19, 0.08)

                RowLayout {
                    id: failure
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8

                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        size: 16
                        color: "#ff3b30"
                    }
                    TextEdit {
                        objectName: "updateFailureText"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: sheet.updates.failureMessage
                        color: "#ff3b30"
                    }
                }
            }
        }
    }

    RowLayout {
        id: footer
        objectName: "updateSheetFooter"
        x: 24
        y: sheet.height - 24 - height
        width: sheet.width - 48

        Label {
            objectName: "installedLine"
            text: qsTr("Installed: %@ (build %@)").replace("%@", sheet.updates.currentVersion).replace("%@", sheet.updates.currentBuild)
            color: Theme.textTertiary
            font.pixelSize: 11
        }
        Item {
            Layout.fillWidth: true
        }
        ActionButton {
            objectName: "skipButton"
            kind: ActionButton.Bordered
            text: qsTr("Skip")
            enabled: !sheet.updates.isBusy
            onClicked: sheet.updates.skip()
        }
        ActionButton {
            objectName: "updateButton"
            text: qsTr("Update")
            enabled: !sheet.updates.isBusy && sheet.updates.hasManifest
            onClicked: sheet.updates.install()
        }
    }
}
