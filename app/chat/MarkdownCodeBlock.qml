import QtQuick
import Zorvy.Controls

// A fenced code block: the language label (when there is one) over the code as plain,
// selectable monospaced text that scrolls sideways instead of wrapping.
Rectangle {
    id: code

    required property string language
    required property string content

    implicitHeight: column.implicitHeight + 22
    radius: 9
    color: Theme.elevated
    border.color: Theme.border
    border.width: 1

    Column {
        id: column
        x: 11
        y: 11
        width: code.width - 22
        spacing: 6

        Text {
            visible: code.language.length > 0
            text: code.language
            color: Theme.textTertiary
            font.pixelSize: 11
            font.weight: Font.Medium
            font.family: "monospace"
        }
        Flickable {
            width: column.width
            height: codeText.implicitHeight
            contentWidth: codeText.implicitWidth
            contentHeight: codeText.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: contentWidth > width

            TextEdit {
                id: codeText
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: code.content
                color: Theme.textPrimary
                selectionColor: Theme.selection
                font.pixelSize: 13
                font.family: "monospace"
            }
        }
    }
}
