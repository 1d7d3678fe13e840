import QtQuick
import Zorvy.Ui

// One status line, shown unchanged and selectable; nothing at all for an empty text.
TextEdit {
    readOnly: true
    selectByMouse: true
    visible: text !== ""
    wrapMode: TextEdit.Wrap
    horizontalAlignment: TextEdit.AlignLeft
    font.pixelSize: 11
    color: Theme.textSecondary
    selectionColor: Theme.accent
    selectedTextColor: "white"
}
