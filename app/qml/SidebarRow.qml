import QtQuick
import QtQuick.Templates as T
import Zorvy.Ui

// A row of the chat and settings sidebars: fills the list's width with its content at the
// left; the whole row is the hit area. Selection wins over hover; pressed rows are dimmed.
T.AbstractButton {
    id: row

    property bool selected: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    opacity: pressed ? 0.7 : 1

    background: Rectangle {
        radius: 9
        color: row.selected ? Theme.selection : (row.hovered ? Theme.hover : "transparent")
    }
}
