import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The action area at the bottom of a model card.
//   entry: the catalogue row; viewModel: the one view model; compatible: whether this
//   computer can run the tier
// Without an installed copy: "Download model" (disabled while any installation runs or for
// a tier this computer cannot run) and, while an installation runs with a status, the one
// shared progress bar and status line. An installed copy that is the selected model (and
// compatible): the "Active" mark. Any other installed copy: "Use this model".
Item {
    id: area

    required property var entry
    required property ChatViewModel viewModel
    property bool compatible: true

    readonly property bool installed: !!entry.installed
    // This card's button started the latest installation (its outcome is shown here).
    property bool askedHere: false
    property bool starting: false

    Connections {
        target: area.viewModel
        function onIsInstallingModelChanged() {
            if (area.viewModel.isInstallingModel && !area.starting) area.askedHere = false
        }
    }
    readonly property bool active: installed && compatible
                                   && SettingsPageList.sameModel(entry.installed, viewModel.selectedModel)

    implicitHeight: !installed ? download.implicitHeight : active ? activeMark.height : useButton.implicitHeight
    height: implicitHeight

    Column {
        id: download
        objectName: "downloadArea"
        visible: !area.installed
        width: parent.width
        spacing: 7

        ActionButton {
            objectName: "downloadButton"
            width: parent.width
            kind: ActionButton.Prominent
            symbol: "arrow.down.circle"
            text: qsTr("Download model")
            enabled: !area.viewModel.isInstallingModel && area.compatible
            onClicked: {
                area.starting = true
                area.askedHere = true
                area.viewModel.downloadModel(area.entry.spec.id)
                area.starting = false
            }
        }
        Column {
            objectName: "installProgress"
            // While an installation runs, on every card; once it has ended, its outcome (an
            // error, say) stays on the card whose button started it.
            visible: area.viewModel.modelInstallStatus !== ""
                     && (area.viewModel.isInstallingModel || area.askedHere)
            width: parent.width
            spacing: 4
            ProgressBar {
                objectName: "installProgressBar"
                visible: area.viewModel.isInstallingModel
                width: parent.width
                from: 0
                to: 1
                value: area.viewModel.modelInstallProgress
            }
            Text {
                objectName: "installStatus"
                width: parent.width
                text: area.viewModel.modelInstallStatus
                textFormat: Text.PlainText
                // One line of progress; an outcome (an error, say) is shown whole.
                wrapMode: area.viewModel.isInstallingModel ? Text.NoWrap : Text.Wrap
                elide: area.viewModel.isInstallingModel ? Text.ElideRight : Text.ElideNone
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
    }

    Rectangle {
        id: activeMark
        objectName: "activeMark"
        visible: area.installed && area.active
        width: parent.width
        height: activeRow.implicitHeight + 14
        radius: 9
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        Row {
            id: activeRow
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                size: 14
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Active")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.accent
            }
        }
    }

    ActionButton {
        id: useButton
        objectName: "useButton"
        visible: area.installed && !area.active
        width: parent.width
        kind: ActionButton.Bordered
        text: qsTr("Use this model")
        enabled: area.compatible
        onClicked: area.viewModel.selectModel(area.entry.installed.id)
    }
}
