import QtQuick
import Zorvy.Controls

// A quiet status line under an action.
//   text: string — shown exactly as passed (plain text, never markup), selectable, wrapping;
//                  an empty text shows nothing and takes no space, one space is a blank line
// Caption size in `Theme.textSecondary`, leading-aligned across the width it is given
// (its parent's by default). A new text in a scrolling page scrolls it into view, so the
// outcome of an action is seen where the action moved the page's content.
TextEdit {
    id: status

    // Scrolls the nearest enclosing Flickable just enough to show the whole text.
    function reveal() {
        let item = status.parent
        while (item && !(item instanceof Flickable))
            item = item.parent
        const view = item as Flickable
        if (!view || !status.visible || status.height <= 0) return
        const top = status.mapToItem(view.contentItem, 0, 0).y
        const bottom = top + status.height
        const margin = 12
        if (bottom > view.contentY + view.height)
            view.contentY = Math.max(0, Math.min(bottom + margin - view.height, view.contentHeight - view.height))
        else if (top < view.contentY)
            view.contentY = Math.max(0, top - margin)
    }
    // The page may lay itself out anew after the text came (the action changed what it
    // shows): for a moment each move of the line reveals it again.
    onTextChanged: if (text !== "") {
        revealWindow.restart()
        revealSoon.restart()
    }
    onYChanged: if (revealWindow.running) revealSoon.restart()
    onHeightChanged: if (revealWindow.running) revealSoon.restart()

    Timer {
        id: revealWindow
        interval: 1000
    }
    // Once the layout of this frame settled.
    Timer {
        id: revealSoon
        interval: 0
        onTriggered: status.reveal()
    }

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
