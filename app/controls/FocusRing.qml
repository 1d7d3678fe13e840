import QtQuick
import Zorvy.Controls

// The ring that shows which control the keyboard is on: an accent outline 2 wide, `margin`
// outside its parent's edges, shown while `shown` (the control's visual focus: focus that
// Tab, Backtab or a shortcut gave, never a click).
Rectangle {
    property bool shown: false
    property real margin: 2
    property real cornerRadius: 6

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -margin
    radius: cornerRadius + margin
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
    z: 10
}
