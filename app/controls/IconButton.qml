import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Zorvy.Controls

// A borderless icon button: the symbol at 16 points in the secondary text colour in a
// 30 × 28 frame that answers clicks over its whole rectangle, with a tooltip; the focus ring
// while the keyboard is on it.
T.AbstractButton {
    id: button

    property string symbol
    property string help

    implicitWidth: 30
    implicitHeight: 28
    hoverEnabled: true
    opacity: pressed ? 0.7 : 1

    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    FocusRing {
        shown: button.visualFocus
        margin: 0
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            size: 16
            color: Theme.textSecondary
        }
    }
}
