import QtQuick
import Zorvy.Controls

// One row of a model card: a symbol, a label and the value at the right edge.
//   symbol: string — system symbol (12, tertiary, in a 16-wide frame)
//   label: string  — shown as given (12, secondary; callers translate it)
//   value: string  — shown unchanged (12, medium, primary)
Item {
    id: row

    property string symbol
    property string label
    property string value

    width: parent ? parent.width : implicitWidth
    implicitWidth: 200
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    Item {
        id: frame
        width: 16
        height: parent.height
        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            size: 12
            color: Theme.textTertiary
        }
    }
    Text {
        id: labelText
        objectName: "specLabel"
        x: frame.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width - x - valueText.implicitWidth - 8)
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    Text {
        id: valueText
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
