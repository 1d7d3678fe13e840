import QtQuick
import Zorvy.Controls

// A fixed picture of one palette: a sidebar strip 36 wide and a column with the title and
// two bars, at least 92 high, clipped to radius 10 with a 1-wide `Theme.border` outline.
//   title: string — shown as given; background, sidebar, textColor: the palette's colours
Rectangle {
    id: tile

    property string title
    property color background
    property color sidebar
    property color textColor

    implicitHeight: Math.max(92, column.implicitHeight + 24)
    height: implicitHeight
    radius: 10
    color: background
    border.width: 1
    border.color: Theme.border
    clip: true

    Rectangle {
        x: 1
        y: 1
        width: 36
        height: parent.height - 2
        color: tile.sidebar
        radius: 9
        Rectangle { anchors.right: parent.right; width: 10; height: parent.height; color: tile.sidebar }
    }
    Column {
        id: column
        x: 36 + 12
        y: 12
        width: tile.width - 36 - 24
        spacing: 7
        Text {
            text: tile.title
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: tile.textColor
        }
        Rectangle {
            width: parent.width
            height: 7
            radius: 3
            color: Qt.rgba(tile.textColor.r, tile.textColor.g, tile.textColor.b, 0.16)
        }
        Rectangle {
            width: 70
            height: 7
            radius: 3
            color: Qt.rgba(tile.textColor.r, tile.textColor.g, tile.textColor.b, 0.10)
        }
    }
}
