import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's sidebar, 244 wide on `Theme.sidebar`: the "Back to app" row, the
// search field and the pages the search keeps, under their group headers (a group with no
// page left shows no header).
//   viewModel            — the one view model (its language titles the rows)
//   selection: string    — the page marked as selected
//   query: string        — the search text shown in the field
//   pageChosen(string id), queryEdited(string text), back() — what the user did
Rectangle {
    id: sidebar

    required property ChatViewModel viewModel
    property string selection
    property string query
    signal pageChosen(string id)
    signal queryEdited(string text)
    signal back()

    color: Theme.sidebar

    Column {
        id: top
        width: parent.width

        Item { width: 1; height: 34 }

        Item {
            width: parent.width
            height: backRow.height + 8
            SidebarRow {
                id: backRow
                objectName: "backRow"
                x: 12
                width: parent.width - 24
                selected: false
                onClicked: sidebar.back()
                contentItem: Row {
                    spacing: 9
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.left"
                        size: 13
                        color: Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Back to app")
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.textSecondary
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: searchBox.height + 6
            Rectangle {
                id: searchBox
                x: 12
                width: parent.width - 24
                height: searchField.implicitHeight + 16
                radius: 10
                color: Theme.hover

                Symbol {
                    id: searchSymbol
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 13
                    color: Theme.textSecondary
                }
                TextInput {
                    id: searchField
                    objectName: "settingsSearch"
                    anchors.left: searchSymbol.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: sidebar.query
                    onTextEdited: sidebar.queryEdited(text)
                    font.pixelSize: 13
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    selectedTextColor: "white"
                    selectByMouse: true
                    clip: true
                    // Tab reaches the field between "Back to app" and the pages.
                    activeFocusOnTab: true

                    Text {
                        anchors.fill: parent
                        verticalAlignment: Text.AlignVCenter
                        visible: searchField.length === 0 && searchField.preeditText === ""
                        text: qsTr("Search settings…")
                        font: searchField.font
                        color: Theme.textTertiary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    Flickable {
        id: list
        objectName: "settingsPageList"
        y: top.height
        width: parent.width
        height: parent.height - top.height
        contentHeight: pages.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: pages
            x: 12
            width: list.width - 24
            bottomPadding: 12
            spacing: 2

            Repeater {
                model: SettingsPageList.groups(sidebar.query, sidebar.viewModel.language)
                delegate: Column {
                    id: group
                    required property var modelData
                    objectName: "group_" + modelData.id
                    width: pages.width
                    spacing: 2

                    Text {
                        objectName: "groupHeader"
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 14
                        bottomPadding: 4
                        width: parent.width
                        text: group.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textTertiary
                    }
                    Repeater {
                        model: group.modelData.pages
                        delegate: SidebarRow {
                            id: pageRow
                            required property var modelData
                            objectName: "pageRow_" + modelData.id
                            width: group.width
                            selected: sidebar.selection === modelData.id
                            text: modelData.title
                            onClicked: sidebar.pageChosen(modelData.id)
                            contentItem: Row {
                                spacing: 10
                                Item {
                                    width: 20
                                    height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    Symbol {
                                        anchors.centerIn: parent
                                        name: pageRow.modelData.icon
                                        size: 13
                                        color: pageRow.selected ? Theme.textPrimary : Theme.textSecondary
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: pageRow.availableWidth - 30
                                    text: pageRow.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
