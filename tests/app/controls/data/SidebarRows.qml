import QtQuick
import Zorvy.Ui

Item {
    Column {
        width: parent.width
        SidebarRow {
            objectName: "selectedRow"
            width: parent.width
            selected: true
            contentItem: Text { text: "Selected" }
        }
        SidebarRow {
            objectName: "plainRow"
            width: parent.width
            contentItem: Text { text: "Plain" }
        }
        SidebarRow {
            objectName: "textRow"
            width: parent.width
            text: "Label"
        }
    }
}
