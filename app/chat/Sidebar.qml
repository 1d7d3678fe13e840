import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The left column: close and new-chat buttons, the chat search, the scrolling list (brand,
// goals, projects, new chat, Today and Recents, or the search results) and the account
// footer that opens the settings.
Item {
    id: sidebar

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    readonly property bool searching: viewState.search.length > 0
    readonly property var todayChats: viewState.todayChats
    readonly property var earlierChats: viewState.earlierChats
    readonly property var filteredChats: viewState.filteredChats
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

        ScrollView {
            id: scroller
            width: parent.width
            height: parent.height - 30 - 36 - searchBox.height - 6 - 1 - footer.height
            clip: true
            contentWidth: availableWidth

            Column {
                id: list
                objectName: "sidebarList"
                x: 12
                width: scroller.availableWidth - 24
                spacing: 2
                topPadding: 4
                bottomPadding: 10

                // ---- Usual rows
                SidebarRow {
                    objectName: "brandRow"
                    visible: !sidebar.searching
                    width: list.width
                    selected: sidebar.viewModel.messages.count === 0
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
                    visible: !sidebar.searching
                    width: list.width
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
                    visible: !sidebar.searching
                    text: qsTr("Projects")
                }
                SidebarRow {
                    visible: !sidebar.searching
                    width: list.width
                    onClicked: sidebar.viewModel.chooseWorkFolder()
                    contentItem: SidebarLabel {
                        symbol: "folder.badge.plus"
                        title: qsTr("New project")
                    }
                }
                ManagedFilesRow {
                    visible: !sidebar.searching
                    width: list.width
                    viewModel: sidebar.viewModel
                }
                Repeater {
                    model: sidebar.searching ? [] : sidebar.projects
                    delegate: SidebarRow {
                        id: projectRow
                        objectName: "projectRow:" + modelData
                        required property string modelData
                        width: list.width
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
                Item { visible: !sidebar.searching; width: 1; height: 10 }
                SidebarRow {
                    objectName: "newChatRow"
                    visible: !sidebar.searching
                    width: list.width
                    onClicked: sidebar.viewModel.newChat()
                    contentItem: SidebarLabel {
                        symbol: "square.and.pencil"
                        symbolColor: Theme.accent
                        title: qsTr("New chat")
                    }
                }
                SectionHeader {
                    objectName: "todayHeader"
                    visible: !sidebar.searching && sidebar.todayChats.length > 0
                    text: qsTr("Today")
                }
                Repeater {
                    model: sidebar.searching ? [] : sidebar.todayChats
                    delegate: ChatRow {
                        width: list.width
                        viewModel: sidebar.viewModel
                        viewState: sidebar.viewState
                        section: "today"
                    }
                }
                SectionHeader {
                    objectName: "recentsHeader"
                    visible: !sidebar.searching && sidebar.earlierChats.length > 0
                    text: qsTr("Recents")
                }
                Repeater {
                    model: sidebar.searching ? [] : sidebar.earlierChats
                    delegate: ChatRow {
                        width: list.width
                        viewModel: sidebar.viewModel
                        viewState: sidebar.viewState
                        section: "recents"
                    }
                }

                // ---- Search results
                SectionHeader {
                    objectName: "resultsHeader"
                    visible: sidebar.searching && sidebar.filteredChats.length > 0
                    text: qsTr("Results")
                }
                Repeater {
                    model: sidebar.searching ? sidebar.filteredChats : []
                    delegate: ChatRow {
                        width: list.width
                        viewModel: sidebar.viewModel
                        viewState: sidebar.viewState
                        section: "results"
                    }
                }
                Text {
                    objectName: "noMatches"
                    visible: sidebar.searching && sidebar.filteredChats.length === 0
                    leftPadding: 22
                    rightPadding: 22
                    topPadding: 10
                    text: qsTr("No matches")
                    color: Theme.textTertiary
                    font.pixelSize: 13
                }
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
