import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// A button drawn as its content on a hover highlight (rounded 10), dimmed while pressed;
// no space around the content.
T.AbstractButton {
    id: pill

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    hoverEnabled: true
    opacity: pressed ? 0.7 : 1

    background: Rectangle {
        radius: 10
        color: pill.hovered ? Theme.hover : "transparent"
    }
}
