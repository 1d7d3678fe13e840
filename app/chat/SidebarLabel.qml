import QtQuick
import Zorvy.Controls

// The shared label of the sidebar's rows: a leading symbol (14 points in a 20-wide frame)
// or any leading item, the title at 13 points medium, and room to spare, 11 apart; a
// trailing item, when given, stands at the row's trailing edge after that room.
Item {
    id: label

    property string symbol
    property color symbolColor: Theme.textPrimary
    property string title
    property real titleSize: 13
    property int titleWeight: Font.Medium
    property Component leading: null
    property Component trailing: null

    implicitWidth: parts.implicitWidth + (trailingLoader.item ? 11 + trailingLoader.width : 0)
    implicitHeight: Math.max(parts.implicitHeight, trailingLoader.height)

    Row {
        id: parts
        height: parent.height
        spacing: 11

        Item {
            width: 20
            height: Math.max(20, titleText.implicitHeight)
            anchors.verticalCenter: parent.verticalCenter
            Symbol {
                visible: label.leading === null
                anchors.centerIn: parent
                name: label.symbol
                size: 14
                color: label.symbolColor
            }
            Loader {
                anchors.centerIn: parent
                sourceComponent: label.leading
            }
        }
        Text {
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth,
                                        label.width - 31 - (trailingLoader.item ? trailingLoader.width + 11 : 0)))
            text: label.title
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: label.titleSize
            font.weight: label.titleWeight
        }
    }
    Loader {
        id: trailingLoader
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: label.trailing
    }
}
