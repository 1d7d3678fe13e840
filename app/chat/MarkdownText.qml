import QtQuick
import Zorvy.Chat

// An assistant answer drawn natively: one view per block of the text, in order. The blocks
// come from a model that re-parses the text on every change and redraws only the blocks
// that changed.
Column {
    id: markdown

    required property string text
    property real fontSize: 15

    spacing: 8

    Repeater {
        model: MarkdownBlocksModel {
            id: blockModel
            text: markdown.text
        }
        delegate: Loader {
            id: block

            required property int index
            required property string kind
            required property var lines
            required property string language
            required property string content
            required property var header
            required property var rows
            required property var alignments
            required property string mathText

            width: markdown.width
            sourceComponent: kind === "code" ? codeView
                           : kind === "table" ? tableView
                           : kind === "math" ? mathView : linesView

            Component {
                id: linesView
                Column {
                    spacing: 6
                    Repeater {
                        model: block.lines
                        delegate: MarkdownLine {
                            required property var modelData
                            width: block.width
                            line: modelData
                            fontSize: markdown.fontSize
                        }
                    }
                }
            }
            Component {
                id: tableView
                MarkdownTableView {
                    header: block.header
                    rows: block.rows
                    alignments: block.alignments
                    blocks: blockModel
                    blockIndex: block.index
                }
            }
            Component {
                id: codeView
                MarkdownCodeBlock {
                    language: block.language
                    content: block.content
                }
            }
            Component {
                id: mathView
                // The math view, and the web engine under it, load with the first math block.
                Loader {
                    id: math
                    Component.onCompleted: setSource(MathViews.source, {text: block.mathText})
                    Binding {
                        target: math.item
                        property: "text"
                        value: block.mathText
                        when: math.item !== null
                    }
                }
            }
        }
    }
}
