import QtQuick
import QtQuick.Controls
import Zorvy.Ui

// The action area at the foot of a Models page card, for catalogue entry `entry`:
// the "Active" badge, the "Use this model" button (disabled when this computer cannot run the
// tier) or the "Download model" button, under which the one running installation's progress
// and status show on every card that is not installed.
Column {
    id: area

    required property ChatViewModel viewModel
    required property var entry

    readonly property string specId: entry ? entry.id : ""
    readonly property bool compatible: viewModel.isModelCompatible(specId)
    // Re-read whenever the selection or the catalogue changes.
    readonly property string action: {
        viewModel.selectedModel
        viewModel.catalog.count
        return viewModel.modelCardAction(specId)
    }

    width: parent ? parent.width : implicitWidth
    spacing: 7

    Rectangle {
        objectName: "cardActive"
        visible: area.action === "active"
        width: parent.width
        height: activeLabel.implicitHeight + 14
        radius: 9
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)

        Row {
            id: activeLabel
            anchors.centerIn: parent
            spacing: 6

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                color: Theme.accent
                size: 14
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
        objectName: "cardUse"
        visible: area.action === "use"
        width: parent.width
        kind: ActionButton.Bordered
        enabled: area.compatible
        text: qsTr("Use this model")
        onClicked: area.viewModel.selectModel(area.entry.installed.id)
    }
    ActionButton {
        objectName: "cardDownload"
        visible: area.action === "download"
        width: parent.width
        kind: ActionButton.Prominent
        enabled: !area.viewModel.isInstallingModel && area.compatible
        symbol: "arrow.down.circle"
        text: qsTr("Download model")
        onClicked: area.viewModel.downloadModel(area.specId)
    }
    ProgressBar {
        objectName: "cardProgress"
        visible: area.action === "download" && area.viewModel.isInstallingModel
                 && area.viewModel.modelInstallStatus !== ""
        width: parent.width
        from: 0
        to: 1
        value: area.viewModel.modelInstallProgress
    }
    Text {
        objectName: "cardInstallStatus"
        visible: area.action === "download" && area.viewModel.isInstallingModel
                 && area.viewModel.modelInstallStatus !== ""
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: area.viewModel.modelInstallStatus
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 10
        color: Theme.textTertiary
    }
}
