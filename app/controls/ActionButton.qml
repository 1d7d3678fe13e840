import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// A push button in one of three looks: `Prominent` (accent fill, the main action),
// `Bordered` (outlined) or `Plain` (text only, tinted with `tint`). `large` gives the large
// control size; `symbol` puts a system symbol before the text; `destructive` draws the text
// and symbol of a Bordered or Plain button in the destructive red. Disabled buttons are faded;
// a button the keyboard is on shows the focus ring.
T.Button {
    id: button

    enum Kind { Prominent, Bordered, Plain }

    property int kind: ActionButton.Prominent
    property bool large: false
    property string symbol
    property color tint: Theme.accent
    property real fontSize: kind === ActionButton.Plain ? 12 : 13
    property bool destructive: false

    readonly property color foreground: kind === ActionButton.Prominent ? "white"
                                        : destructive ? SystemColors.destructive
                                        : kind === ActionButton.Plain ? tint : Theme.textPrimary

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: kind === ActionButton.Plain ? 0 : (large ? 16 : 12)
    rightPadding: leftPadding
    topPadding: kind === ActionButton.Plain ? 0 : (large ? 8 : 4)
    bottomPadding: topPadding
    hoverEnabled: true
    opacity: enabled ? (pressed ? 0.75 : 1) : 0.45

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: 6

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol !== ""
                name: button.symbol
                color: button.foreground
                size: button.fontSize + 2
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: button.fontSize
                font.weight: button.kind === ActionButton.Plain ? Font.Normal : Font.Medium
                color: button.foreground
            }
        }
    }

    // Return and Enter press the button that has the keyboard's focus, as Space does.
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    FocusRing {
        shown: button.visualFocus
        cornerRadius: button.kind === ActionButton.Plain ? 4 : (button.large ? 8 : 6)
    }

    background: Rectangle {
        visible: button.kind !== ActionButton.Plain
        radius: button.large ? 8 : 6
        color: button.kind === ActionButton.Prominent ? Theme.accent
               : (button.hovered ? Theme.hover : Theme.elevated)
        border.width: button.kind === ActionButton.Bordered ? 1 : 0
        border.color: Theme.border
    }
}
