import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Zorvy.Controls

// A segmented picker: one button per choice in a row, exactly one marked.
//   choices: list of { value: string, label: string } — labels shown as given
//   value: string        — the chosen value; bind it to the owner's value
//   picked(string value) — emitted when the user picks a segment; the owner stores it
// The segments share the width the picker is given.
Rectangle {
    id: segmented

    property var choices: []
    property string value
    signal picked(string value)

    implicitWidth: 360
    implicitHeight: 30
    radius: 8
    color: Theme.hover
    border.width: 1
    border.color: Theme.border

    // The segments show the owner's value; a click only reports the wanted one.
    ButtonGroup {
        id: group
        exclusive: false
        onClicked: button => segmented.picked(button.value)
    }

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: segmented.choices
            delegate: T.AbstractButton {
                id: segment
                required property var modelData
                objectName: "segment_" + modelData.value
                width: (segmented.width - 4) / Math.max(1, segmented.choices.length)
                height: segmented.height - 4
                readonly property string value: modelData.value
                readonly property bool chosen: segmented.value === modelData.value
                ButtonGroup.group: group
                text: modelData.label
                hoverEnabled: true
                contentItem: Text {
                    text: segment.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                    color: Theme.textPrimary
                }
                background: Rectangle {
                    radius: 6
                    color: segment.chosen ? Theme.elevated : (segment.hovered ? Theme.selection : "transparent")
                    border.width: segment.chosen ? 1 : 0
                    border.color: Theme.border
                }
            }
        }
    }
}
