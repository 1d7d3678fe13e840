import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// The model's reasoning: open with "Thinking…" while the answer is empty, closed with
// "Thought process" once it has text, unless the user opened or closed it, which holds.
Rectangle {
    id: reasoning

    required property string text
    required property bool answered
    // The user's last explicit choice: undefined until the header is clicked.
    property var manuallyToggled: undefined
    readonly property bool expanded: manuallyToggled !== undefined ? manuallyToggled : !answered

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Qt.rgba(Theme.elevated.r, Theme.elevated.g, Theme.elevated.b, 0.5 * Theme.elevated.a)

    Column {
        id: column
        x: 10
        y: 10
        width: reasoning.width - 20
        spacing: 6

        T.AbstractButton {
            id: header
            objectName: "reasoningHeader"
            implicitWidth: headerRow.implicitWidth
            implicitHeight: headerRow.implicitHeight
            onClicked: reasoning.manuallyToggled = !reasoning.expanded

            Row {
                id: headerRow
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "brain"
                    size: 11
                    color: Theme.textTertiary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: reasoning.answered ? qsTr("Thought process") : qsTr("Thinking…")
                    color: Theme.textTertiary
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                Symbol {
                    objectName: "reasoningChevron"
                    anchors.verticalCenter: parent.verticalCenter
                    name: reasoning.expanded ? "chevron.down" : "chevron.right"
                    size: 9
                    color: Theme.textTertiary
                }
            }
        }

        Item {
            visible: reasoning.expanded
            width: column.width
            implicitHeight: body.implicitHeight

            Rectangle {
                width: 2
                height: parent.height
                color: Theme.border
            }
            TextEdit {
                id: body
                x: 8
                width: parent.width - 8
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: reasoning.text
                color: Theme.textSecondary
                selectionColor: Theme.selection
                font.pixelSize: 13
            }
        }
    }
}
