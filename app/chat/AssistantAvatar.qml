import QtQuick
import Zorvy.Controls

// The assistant's avatar: the brand mark on a faint accent circle, 26 × 26.
Item {
    implicitWidth: 26
    implicitHeight: 26

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
    }
    BrandLogo {
        anchors.centerIn: parent
        width: 18
        height: 18
        style: BrandLogo.Mark
        color: Theme.accent
    }
}
