import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's content: the sidebar (back row, search, the pages in their groups)
// and the selected page under its title in a scrolling detail column at most 820 wide,
// centred. It holds only the selected page and the search text; a page is built when it is
// shown, over the one view model, and dropped when another page is chosen. The search
// never changes the selection.
Rectangle {
    id: view

    required property ChatViewModel viewModel
    property string initialPage: "general"
    property string selection: initialPage
    property string query: ""

    // A page id's view, one line per page; a page without a line shows only its title.
    // Each page file has `required property ChatViewModel viewModel`.
    readonly property var pageFiles: ({
        general: "GeneralPage.qml",
        profile: "ProfilePage.qml",
        memory: "MemoryPage.qml",
        appearance: "AppearancePage.qml",
        models: "ModelsPage.qml",
        folders: "FoldersPage.qml",
        documents: "DocumentHistoryPage.qml",
        tasks: "TasksPage.qml",
        privacy: "PrivacyPage.qml",
        health: "IntegrationHealthPage.qml",
        contacts: "UniversalContactsPage.qml",
        microsoft: "MicrosoftPage.qml",
        google: "GooglePage.qml",
        connectedApps: "ConnectedAppsPage.qml",
        instagram: "InstagramPage.qml",
        macApps: "MacAppsPage.qml",
        telegram: "TelegramPage.qml",
    })

    implicitWidth: 1080
    implicitHeight: 740
    color: Theme.chat

    function loadPage() {
        const file = view.pageFiles[view.selection]
        if (file) page.setSource(Qt.resolvedUrl(file), {viewModel: view.viewModel})
        else page.source = ""
    }
    onSelectionChanged: loadPage()
    Component.onCompleted: loadPage()

    SettingsSidebar {
        id: sidebar
        objectName: "settingsSidebar"
        width: 244
        height: parent.height
        viewModel: view.viewModel
        selection: view.selection
        query: view.query
        onPageChosen: id => view.selection = id
        onQueryEdited: text => view.query = text
        onBack: view.viewModel.isSettingsPresented = false
    }

    Flickable {
        id: detail
        objectName: "settingsDetail"
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            objectName: "detailColumn"
            width: Math.min(820, detail.width)
            x: (detail.width - width) / 2
            leftPadding: 52
            rightPadding: 52
            topPadding: 48
            bottomPadding: 40
            spacing: 22

            Text {
                objectName: "pageTitle"
                width: column.width - 104
                text: SettingsPageList.pageTitle(view.selection, view.viewModel.language)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Loader {
                id: page
                objectName: "settingsPage"
                width: column.width - 104
            }
        }
    }
}
