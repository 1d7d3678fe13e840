import QtQuick
import Zorvy.Controls
import Zorvy.Chat

// A pipe table: the header row, a divider, then the body rows with dividers between them,
// on a raised rounded panel. Columns take the widths the block model computes for the
// table's width (row `blockIndex` of `blocks`), natural widths while the width is 0.
Item {
    id: table

    required property var header
    required property var rows
    required property var alignments
    required property MarkdownBlocksModel blocks
    required property int blockIndex

    readonly property var columnWidths: blocks.columnWidths(blockIndex, width, 12)

    implicitHeight: panel.implicitHeight + 4

    Rectangle {
        id: panel
        y: 2
        width: table.width
        implicitHeight: stack.implicitHeight
        radius: 10
        color: Theme.elevated
        border.color: Theme.border
        border.width: 1
        clip: true

        Column {
            id: stack
            width: parent.width

            MarkdownTableRow {
                cells: table.header
                isHeader: true
                columnCount: table.header.length
                columnWidths: table.columnWidths
                alignments: table.alignments
            }
            Rectangle {
                width: stack.width
                height: 1
                color: Theme.border
            }
            Repeater {
                model: table.rows
                delegate: Column {
                    id: bodyRow
                    required property var modelData
                    required property int index
                    width: stack.width
                    Rectangle {
                        visible: bodyRow.index > 0
                        width: bodyRow.width
                        height: 1
                        color: Theme.border
                    }
                    MarkdownTableRow {
                        cells: bodyRow.modelData
                        isHeader: false
                        columnCount: table.header.length
                        columnWidths: table.columnWidths
                        alignments: table.alignments
                    }
                }
            }
        }
    }
}
