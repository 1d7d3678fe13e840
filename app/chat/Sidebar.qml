import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The left column: close and new-chat buttons, the chat search, the scrolling list (brand,
// goals, projects, new chat, Today and Recents, or the search results) and the account
// footer that opens the settings. The list is a list view over the sidebar's chat model: it
// makes rows only for the chats on screen, however many there are.
Item {
    id: sidebar

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    readonly property bool searching: viewState.search.length > 0
    readonly property var projects: viewState.projectPaths
    // The goals streak: the profile's streak count, 0 while no profile is loaded.
    readonly property int streak: viewModel.quests.profile ? viewModel.quests.profile.streakCount : 0

    Column {
        anchors.fill: parent

        Item { width: 1; height: 30 }

        Item {
            width: parent.width
            height: 28 + 8
            IconButton {
                objectName: "closeSidebarButton"
                x: 12
                symbol: "sidebar.leading"
                help: qsTr("Close sidebar")
                onClicked: sidebar.viewState.toggleSidebar()
            }
            IconButton {
                x: parent.width - 12 - width
                symbol: "square.and.pencil"
                help: qsTr("New chat")
                onClicked: sidebar.viewModel.newChat()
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
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 13
                    color: Theme.textSecondary
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    x: 10 + 13 + 8
                    width: parent.width - x - (clearSearch.visible ? clearSearch.width + 16 : 10)
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: qsTr("Search")
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    background: null
                    padding: 0
                    font.pixelSize: 13
                    text: sidebar.viewState.search
                    onTextEdited: sidebar.viewState.search = text
                    // Esc empties a search; without one it goes on to the window.
                    Keys.onEscapePressed: event => {
                        if (text.length > 0) sidebar.viewState.search = ""
                        else event.accepted = false
                    }
                }
                IconButton {
                    id: clearSearch
                    visible: sidebar.searching
                    x: parent.width - width - 4
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "xmark.circle.fill"
                    onClicked: sidebar.viewState.search = ""
                }
            }
        }

        ListView {
            id: list
            objectName: "sidebarList"
            width: parent.width
            height: parent.height - 30 - 36 - searchBox.height - 6 - 1 - footer.height
            clip: true
            // Delegates only for the rows on screen, kept and reused while scrolling.
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            topMargin: 4
            bottomMargin: 10
            spacing: 2
            model: sidebar.viewState.sidebarChats
            ScrollBar.vertical: ScrollBar {}

            readonly property real rowWidth: width - 24

            // A new search, or its end, shows the list from its top (the usual rows included).
            Connections {
                target: sidebar.viewState
                function onSearchChanged() { list.positionViewAtBeginning() }
            }

            // ---- Usual rows, above the chats
            header: Column {
                x: 12
                width: list.rowWidth
                spacing: 2
                visible: !sidebar.searching
                height: visible ? implicitHeight : 0

                SidebarRow {
                    objectName: "brandRow"
                    width: parent.width
                    selected: sidebar.viewModel.messages.count === 0 && !sidebar.viewModel.isOpeningChat
                    onClicked: sidebar.viewModel.newChat()
                    contentItem: SidebarLabel {
                        title: "Zorvy AI"
                        titleSize: 14
                        titleWeight: Font.DemiBold
                        leading: Component { AssistantAvatar {} }
                    }
                }
                SidebarRow {
                    objectName: "goalsRow"
                    width: parent.width
                    selected: sidebar.viewModel.activePane === ChatViewModel.MainPane.quests
                    onClicked: sidebar.viewModel.activePane = ChatViewModel.MainPane.quests
                    contentItem: SidebarLabel {
                        symbol: "trophy"
                        symbolColor: Theme.accent
                        title: qsTr("Goals")
                        // The goals streak, from a streak of one day on.
                        trailing: sidebar.streak >= 1 ? streakLabel : null
                    }
                    Component {
                        id: streakLabel
                        Row {
                            objectName: "goalsStreak"
                            spacing: 2
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "flame.fill"
                                size: 11
                                color: SystemColors.orange
                            }
                            Text {
                                objectName: "goalsStreakCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: String(sidebar.streak)
                                color: SystemColors.orange
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
                SectionHeader {
                    text: qsTr("Projects")
                }
                SidebarRow {
                    width: parent.width
                    onClicked: sidebar.viewModel.chooseWorkFolder()
                    contentItem: SidebarLabel {
                        symbol: "folder.badge.plus"
                        title: qsTr("New project")
                    }
                }
                ManagedFilesRow {
                    width: parent.width
                    viewModel: sidebar.viewModel
                }
                Repeater {
                    model: sidebar.projects
                    delegate: SidebarRow {
                        id: projectRow
                        objectName: "projectRow:" + modelData
                        required property string modelData
                        width: list.rowWidth
                        selected: sidebar.viewModel.activeWorkFolder === modelData
                        onClicked: sidebar.viewModel.selectWorkFolder(modelData)
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData
                        contentItem: SidebarLabel {
                            symbol: "folder"
                            symbolColor: Theme.accent
                            title: sidebar.viewState.folderDisplayName(projectRow.modelData)
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: projectMenu.popup()
                        }
                        Menu {
                            id: projectMenu
                            MenuItem {
                                text: qsTr("Show in File Manager")
                                onTriggered: WindowActions.showInFileManager(projectRow.modelData)
                            }
                            MenuItem {
                                text: qsTr("Remove access")
                                palette.windowText: "#d70015"
                                onTriggered: sidebar.viewModel.revokeWorkFolder(projectRow.modelData)
                            }
                        }
                    }
                }
                Item { width: 1; height: 10 }
                SidebarRow {
                    objectName: "newChatRow"
                    width: parent.width
                    onClicked: sidebar.viewModel.newChat()
                    contentItem: SidebarLabel {
                        symbol: "square.and.pencil"
                        symbolColor: Theme.accent
                        title: qsTr("New chat")
                    }
                }
            }

            // ---- The chats: Today and Recents, or the search results
            section.property: "section"
            section.delegate: SectionHeader {
                required property string section
                x: 12
                objectName: section + "Header"
                text: section === "today" ? qsTr("Today") : section === "recents" ? qsTr("Recents") : qsTr("Results")
            }
            delegate: ChatRow {
                required property var record
                required property string section
                x: 12
                width: list.rowWidth
                chat: record
                sectionName: section
                viewModel: sidebar.viewModel
                viewState: sidebar.viewState
                // A row put aside for reuse is hidden until it is used again.
                ListView.onPooled: visible = false
                ListView.onReused: visible = true
                onMenuRequested: {
                    chatMenu.chat = record
                    chatMenu.popup()
                }
            }

            footer: Item {
                width: list.width
                height: noMatches.visible ? noMatches.implicitHeight : 0
                Text {
                    id: noMatches
                    objectName: "noMatches"
                    visible: sidebar.searching && list.count === 0
                    leftPadding: 22
                    rightPadding: 22
                    topPadding: 10
                    text: qsTr("No matches")
                    color: Theme.textTertiary
                    font.pixelSize: 13
                }
            }
        }

        // One menu for every chat row: rename, clear or delete the chat it was opened on;
        // the shell's dialogs confirm.
        Menu {
            id: chatMenu
            objectName: "chatMenu"
            property var chat: null
            MenuItem {
                objectName: "renameChatItem"
                text: qsTr("Rename chat")
                onTriggered: sidebar.viewState.beginRename(chatMenu.chat)
            }
            MenuItem {
                text: qsTr("Clear chat")
                onTriggered: sidebar.viewState.clearTarget = chatMenu.chat
            }
            MenuSeparator {}
            MenuItem {
                text: qsTr("Delete chat")
                palette.windowText: "#d70015"
                onTriggered: sidebar.viewState.deleteTarget = chatMenu.chat
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        Item {
            id: footer
            width: parent.width
            height: accountRow.height + 12
            AccountFooter {
                id: accountRow
                x: 8
                y: 6
                width: parent.width - 16
                viewModel: sidebar.viewModel
            }
        }
    }
}
