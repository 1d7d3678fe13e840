import QtQuick
import Zorvy.Controls

// A sidebar section title, already translated by the caller.
Item {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 18

    Text {
        id: label
        x: 10
        y: 14
        color: Theme.textSecondary
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
