import QtQuick
import Zorvy.Controls

// Read-only, selectable rich text that wraps at its width and grows to its full height.
// Links open through the window's desktop actions (only http, https and mailto).
TextEdit {
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    color: Theme.textPrimary
    selectionColor: Theme.selection
    selectedTextColor: Theme.textPrimary
    font.pixelSize: 15
    onLinkActivated: link => WindowActions.openLink(link)

    HoverHandler {
        enabled: parent.hoveredLink.length > 0
        cursorShape: Qt.PointingHandCursor
    }
}
