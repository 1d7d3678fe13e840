import QtQuick
import Zorvy.Controls

// One requirement of a model card: a system symbol and a text already translated.
Row {
    id: line

    property string text
    property string symbol

    spacing: 6

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: line.symbol
        size: 13
        color: Theme.textSecondary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: line.text
        font.pixelSize: 12
        color: Theme.textSecondary
    }
}
