import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// A row of the chat and settings sidebars: fills the list's width with its content at the
// left; the whole row is the hit area. Selection wins over hover; pressed rows are dimmed.
// The default content is `text` in the primary text colour; content of the caller's own
// takes that colour from the row's palette (windowText, buttonText, text) when it is a
// Controls label, or sets Theme colours itself.
T.AbstractButton {
    id: row

    property bool selected: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    opacity: pressed ? 0.7 : 1

    palette.windowText: Theme.textPrimary
    palette.buttonText: Theme.textPrimary
    palette.text: Theme.textPrimary

    contentItem: Text {
        text: row.text
        color: Theme.textPrimary
        elide: Text.ElideRight
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    background: Rectangle {
        radius: 9
        color: row.selected ? Theme.selection : (row.hovered ? Theme.hover : "transparent")
    }

    // Return and Enter choose the row that has the keyboard's focus, as Space does.
    Keys.onReturnPressed: if (row.enabled) row.clicked()
    Keys.onEnterPressed: if (row.enabled) row.clicked()

    // The keyboard's focus: a ring along the row's edge.
    Rectangle {
        objectName: "focusRing"
        visible: row.visualFocus
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }
}
