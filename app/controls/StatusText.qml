import QtQuick
import Zorvy.Controls

// A quiet status line under an action.
//   text: string — shown exactly as passed (plain text, never markup), selectable, wrapping;
//                  an empty text shows nothing and takes no space, one space is a blank line
// Caption size in `Theme.textSecondary`, leading-aligned across the width it is given
// (its parent's by default).
TextEdit {
    width: parent ? parent.width : implicitWidth
    readOnly: true
    selectByMouse: true
    visible: text !== ""
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    horizontalAlignment: TextEdit.AlignLeft
    font.pixelSize: 11
    color: Theme.textSecondary
    selectionColor: Theme.accent
    selectedTextColor: "white"
}
