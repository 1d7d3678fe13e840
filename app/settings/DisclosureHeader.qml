import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// The label of a collapsible section: a chevron (right when closed, down when open) and the
// text (13, medium). The owner keeps the open state and flips it on `clicked`.
//   text: string — shown as given (callers translate)
//   open: bool   — which way the chevron points
T.AbstractButton {
    id: header

    property bool open: false

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    hoverEnabled: true

    contentItem: Row {
        spacing: 6

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: header.open ? "chevron.down" : "chevron.right"
            color: Theme.textSecondary
            size: 11
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: header.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
    }
}
