import QtQuick
import Zorvy.Controls

// Three dots bobbing one after another while the assistant has not answered yet; redrawn
// at most 30 times a second from the clock alone.
Item {
    id: dots

    property real t: Date.now() / 1000

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 12

    Timer {
        interval: 33
        repeat: true
        running: dots.visible
        onTriggered: dots.t = Date.now() / 1000
    }

    Row {
        id: row
        y: 6
        spacing: 5
        Repeater {
            model: 3
            delegate: Rectangle {
                required property int index
                readonly property real s: Math.sin(6.2 * dots.t - 0.85 * index)
                width: 7
                height: 7
                radius: 3.5
                color: Theme.textTertiary
                opacity: 0.55 + 0.18 * (s + 1)
                transform: Translate { y: -3.5 * s }
            }
        }
    }
}
