import QtQuick
import Zorvy.Controls

// A titled panel of a settings page.
//   title: string     — shown translated above the content (16, semibold); none when empty
//   footnote: string  — shown translated below the content (caption, tertiary); none when empty
//   content (default) — the card's items, stacked top to bottom at the card's inner width
// The card fills the width it is given (its parent's by default), 24 inside every edge,
// on `Theme.elevated` (radius 14) under a 1-wide `Theme.border` outline of radius 16.
Item {
    id: card

    property string title
    property string footnote
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 48

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 14
        color: Theme.elevated
    }
    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }

    Column {
        id: column
        x: 24
        y: 24
        width: card.width - 48
        spacing: 18

        Text {
            objectName: "cardTitle"
            visible: card.title !== ""
            width: parent.width
            text: qsTr(card.title)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Column {
            id: body
            objectName: "cardContent"
            width: parent.width
        }
        Text {
            objectName: "cardFootnote"
            visible: card.footnote !== ""
            width: parent.width
            topPadding: 2
            text: qsTr(card.footnote)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.textTertiary
        }
    }
}
