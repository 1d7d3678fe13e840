import QtQuick
import Zorvy.Controls

// A status capsule: `text` (shown as given) in `tint` on the same colour at 15 % opacity,
// caption size, medium weight, 8 × 3 inside.
Rectangle {
    id: capsule

    property alias text: label.text
    property color tint: SystemColors.secondary

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)

    Text {
        id: label
        objectName: "capsuleLabel"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        color: capsule.tint
    }
}
