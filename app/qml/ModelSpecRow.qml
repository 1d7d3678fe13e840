import QtQuick
import Zorvy.Ui

// One specification row of a Models page card: `symbol` in a 16-wide box, the translated
// `title`, and `value` (shown as given) at the trailing edge; 12 points, 8 apart.
Item {
    id: row

    property string symbol
    property string title
    property string value

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(label.implicitHeight, figure.implicitHeight)

    Item {
        id: box
        width: 16
        height: parent.height

        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            color: Theme.textTertiary
            size: 12
        }
    }
    Text {
        id: label
        objectName: "specTitle"
        anchors.left: box.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr(row.title)
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    Text {
        id: figure
        objectName: "specValue"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.textPrimary
    }
}
