import QtQuick
import Zorvy.Controls
import Zorvy.Settings

// One saved memory on the Memory page: the fact (selectable, plain text), its details line
// ("Other · importance 3") and a trash button; a divider follows unless it is the last row.
//   memory: the record (fact, category, importance, memoryId)
//   last: bool — no divider after it
//   forget() — the trash button was pressed (no confirmation)
Column {
    id: row

    required property var memory
    property bool last: false
    signal forget()

    objectName: "memoryRow"
    width: parent ? parent.width : implicitWidth

    Item {
        width: parent.width
        height: Math.max(texts.implicitHeight, trash.height) + 6
        Column {
            id: texts
            y: 3
            width: parent.width - trash.width - 12
            spacing: 3
            TextEdit {
                objectName: "memoryFact"
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: row.memory.fact
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.textPrimary
                selectionColor: Theme.accent
                selectedTextColor: "white"
            }
            Text {
                objectName: "memoryDetails"
                width: parent.width
                text: SettingsPageList.memoryDetails(row.memory.category, row.memory.importance)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
        IconButton {
            id: trash
            objectName: "forgetButton"
            anchors.right: parent.right
            y: 3
            symbol: "trash"
            help: qsTr("Forget this")
            onClicked: row.forget()
        }
    }
    SettingsDivider {
        objectName: "memoryDivider"
        visible: !row.last
    }
}
