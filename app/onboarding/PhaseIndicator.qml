import QtQuick
import QtQuick.Controls.Basic as Controls
import Zorvy.Controls

// The bar of one row of the model loading overlay: a running bar while unloading or
// loading, a check mark and an accent bar once done, a faint bar while waiting.
Item {
    id: indicator

    // "waiting", "unloading", "loading" or "done".
    property string phase

    implicitHeight: phase === "done" ? Math.max(check.height, 4) : (running.visible ? running.implicitHeight : 4)

    Controls.ProgressBar {
        id: running
        objectName: "runningBar"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        visible: indicator.phase === "unloading" || indicator.phase === "loading"
        indeterminate: true
        palette.dark: Theme.accent
        palette.midlight: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
    }
    Row {
        objectName: "doneBar"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        visible: indicator.phase === "done"
        spacing: 5

        Symbol {
            id: check
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            size: 12
            color: Theme.accent
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - check.width - 5
            height: 4
            radius: 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
        }
    }
    Rectangle {
        objectName: "waitingBar"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        height: 4
        radius: 2
        visible: indicator.phase === "waiting"
        color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.25 * Theme.textTertiary.a)
    }
}
