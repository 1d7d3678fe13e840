import QtQuick
import Zorvy.Controls

// A pill telling whether a service is connected.
//   connected: bool           — accent dot and label when true, the secondary grey when false
//   connectedLabel: string    — shown translated while connected
//   disconnectedLabel: string — shown translated while not connected
// A 7 × 7 dot and the label (caption, medium) on a capsule of the same colour at 12 %.
Rectangle {
    id: badge

    property bool connected: false
    property string connectedLabel: "Connected"
    property string disconnectedLabel: "Not connected"

    readonly property color tint: connected ? Theme.accent : SystemColors.secondary

    implicitWidth: content.implicitWidth + 18
    implicitHeight: content.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5

        Rectangle {
            objectName: "badgeDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: badge.connected ? Theme.accent : Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.5)
        }
        Text {
            objectName: "badgeLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr(badge.connected ? badge.connectedLabel : badge.disconnectedLabel)
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: badge.tint
        }
    }
}
