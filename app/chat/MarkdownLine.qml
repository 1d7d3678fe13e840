import QtQuick
import Zorvy.Controls
import Zorvy.Chat

// One line of a run: a heading, list item, quote, paragraph, rule or blank spacer. `line`
// is one entry of the block model's `lines` (kind, level, marker, html).
Item {
    id: row

    required property var line
    property real fontSize: 15

    readonly property string kind: line.kind
    readonly property bool item: kind === "unorderedItem" || kind === "orderedItem"
    readonly property real topSpace: kind === "heading" ? (line.level <= 2 ? 6 : 3)
                                   : kind === "horizontalRule" ? 4 : 0

    implicitHeight: kind === "blank" ? 2
                  : kind === "horizontalRule" ? 9
                  : topSpace + Math.max(body.implicitHeight, marker.visible ? marker.implicitHeight : 0)

    Rectangle {
        visible: row.kind === "horizontalRule"
        y: 4
        width: row.width
        height: 1
        color: Theme.border
    }

    Text {
        id: marker
        visible: row.item
        x: row.item ? row.line.level * 18 : 0
        y: row.topSpace + Math.max(0, body.baselineOffset - baselineOffset)
        width: row.kind === "orderedItem" ? Math.max(20, implicitWidth) : implicitWidth
        horizontalAlignment: Text.AlignRight
        text: row.line.marker
        color: Theme.textSecondary
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    Rectangle {
        visible: row.kind === "blockquote"
        y: row.topSpace
        width: 3
        height: body.height
        color: Theme.border
    }

    SelectableText {
        id: body
        visible: row.kind !== "blank" && row.kind !== "horizontalRule"
        x: row.item ? marker.x + marker.width + 8 : row.kind === "blockquote" ? 12 : 0
        y: row.topSpace
        width: row.width - x
        text: row.line.html
        color: row.kind === "blockquote" ? Theme.textSecondary : Theme.textPrimary
        font.pixelSize: row.kind !== "heading" ? row.fontSize
                      : row.line.level === 1 ? 23 : row.line.level === 2 ? 20 : row.line.level === 3 ? 17 : 15
        font.weight: row.kind !== "heading" ? Font.Normal : row.line.level <= 2 ? Font.Bold : Font.DemiBold
    }
}
