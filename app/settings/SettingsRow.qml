import QtQuick
import Zorvy.Controls

// One row of a settings card: a label column with the control on its right.
//   title: string      — shown translated (14, medium, primary)
//   subtitle: string   — shown translated below it (12, secondary), wrapping, never cut; none when empty
//   trailing (default) — the control, at the top right, in a column at least 190 wide
// The label column takes the rest of the width; 28 between the two; 7 above and below.
Item {
    id: row

    property string title
    property string subtitle
    default property alias trailing: trailingBox.data

    readonly property real trailingWidth: Math.max(190, trailingBox.implicitWidth)

    width: parent ? parent.width : implicitWidth
    implicitWidth: 400
    implicitHeight: Math.max(labels.implicitHeight, trailingBox.implicitHeight) + 14

    Column {
        id: labels
        objectName: "rowLabels"
        x: 0
        y: 7
        width: Math.max(0, row.width - row.trailingWidth - 28)
        spacing: 5

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: qsTr(row.title)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            objectName: "rowSubtitle"
            visible: row.subtitle !== ""
            width: parent.width
            text: qsTr(row.subtitle)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
    }
    // The control's column: its items line up from its right edge.
    Row {
        id: trailingBox
        objectName: "rowTrailing"
        x: row.width - width
        y: 7
        width: row.trailingWidth
        layoutDirection: Qt.RightToLeft
        spacing: 8
    }
}
