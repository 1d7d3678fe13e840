import QtQuick
import Zorvy.Ui

// A run or table that holds TeX mathematics, shown whole. Until the typesetting view is
// built it shows the source as selectable plain text in the answer's colours.
Item {
    id: math

    required property string text

    implicitHeight: Math.max(24, source.implicitHeight)

    TextEdit {
        id: source
        width: math.width
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: math.text
        color: Theme.textPrimary
        selectionColor: Theme.selection
        font.pixelSize: 15
    }
}
