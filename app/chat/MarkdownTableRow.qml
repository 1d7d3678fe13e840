import QtQuick
import Zorvy.Controls
import Zorvy.Chat

// One row of a Markdown table: `columnCount` cells of inline HTML, top-aligned, each padded
// 12 on the sides and 9 above and below, `columnWidths[i]` wide when that is above 0.
Row {
    id: tableRow
    objectName: "tableRow"

    required property var cells
    required property bool isHeader
    required property int columnCount
    required property var columnWidths
    required property var alignments

    Repeater {
        model: tableRow.columnCount
        delegate: Item {
            id: cell
            required property int index
            readonly property real fixedWidth: index < tableRow.columnWidths.length ? tableRow.columnWidths[index] : 0
            readonly property int alignment: index < tableRow.alignments.length ? tableRow.alignments[index] : Qt.AlignLeft
            width: fixedWidth > 0 ? fixedWidth : cellText.implicitWidth + 24
            height: cellText.implicitHeight + 18

            SelectableText {
                id: cellText
                x: 12
                y: 9
                width: cell.fixedWidth > 0 ? cell.width - 24 : implicitWidth
                text: cell.index < tableRow.cells.length ? tableRow.cells[cell.index] : ""
                horizontalAlignment: cell.alignment === Qt.AlignHCenter ? TextEdit.AlignHCenter
                                   : cell.alignment === Qt.AlignRight ? TextEdit.AlignRight : TextEdit.AlignLeft
                font.pixelSize: 14
                font.weight: tableRow.isHeader ? Font.DemiBold : Font.Normal
                color: tableRow.isHeader ? Theme.textPrimary : Theme.textSecondary
            }
        }
    }
}
