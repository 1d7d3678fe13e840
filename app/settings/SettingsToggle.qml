import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// An on/off switch without a label of its own.
//   value: bool        — the value shown; bind it to the owner's value
//   flipped(bool on)   — emitted with the wanted value when the user flips the switch; the
//                        owner stores it, and the switch keeps showing `value` (so a refused
//                        change shows the real state)
// A disabled switch still shows its value, faded.
T.Switch {
    id: control

    property bool value: false
    signal flipped(bool on)

    checked: value

    implicitWidth: 38
    implicitHeight: 22
    padding: 0
    opacity: enabled ? 1 : 0.45
    hoverEnabled: true

    // The value is the owner's: a click reports the new value and restores the binding's.
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.value)
        flipped(wanted)
    }

    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        x: control.width - width
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.selection
        border.width: control.checked ? 0 : 1
        border.color: Theme.border

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 18
            height: 18
            radius: 9
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.08)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
