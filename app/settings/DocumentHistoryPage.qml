import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The document history page: the recovery store's figures (once loaded), undo and redo of
// the latest file change and a reload. While an undo or redo runs (`fileHistoryBusy`) both
// are disabled; the view model ignores a second press anyway.
Column {
    id: page

    required property ChatViewModel viewModel

    readonly property var summary: viewModel.fileBackupSummary

    width: parent ? parent.width : implicitWidth
    spacing: 16

    SettingsCard {
        title: "Recoverable file changes"
        footnote: "Every local file mutation is preceded by a durable snapshot. Interrupted or failed writes roll back automatically, and snapshots are not silently pruned."

        Text {
            objectName: "historyHint"
            visible: !page.summary
            width: parent.width
            text: qsTr("Load document history to inspect the local recovery store.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Column {
            objectName: "historySummary"
            visible: !!page.summary
            width: parent.width
            spacing: 10
            bottomPadding: 8

            Row {
                id: tiles
                objectName: "historyTiles"
                width: parent.width
                spacing: 12

                readonly property real tileWidth: (width - 3 * spacing) / 4

                HistoryMetric {
                    objectName: "metricChanges"
                    width: tiles.tileWidth
                    title: "Changes"
                    value: page.summary ? page.summary.committed : 0
                }
                HistoryMetric {
                    objectName: "metricSnapshots"
                    width: tiles.tileWidth
                    title: "Snapshots"
                    value: page.summary ? page.summary.snapshotCount : 0
                }
                HistoryMetric {
                    objectName: "metricUndone"
                    width: tiles.tileWidth
                    title: "Undone"
                    value: page.summary ? page.summary.undone : 0
                }
                HistoryMetric {
                    objectName: "metricRecovered"
                    width: tiles.tileWidth
                    title: "Recovered"
                    value: page.summary ? page.summary.rolledBack : 0
                }
            }
            Text {
                objectName: "historyLatest"
                visible: !!page.summary && page.summary.newestChangeAt !== undefined && page.summary.newestChangeAt !== null
                width: parent.width
                // The change's moment in the interface language's short date and time.
                text: visible ? qsTr("Latest protected change: %@").replace(
                                    "%@", new Date(page.summary.newestChangeAt).toLocaleString(Qt.locale(Qt.uiLanguage),
                                                                                             Locale.ShortFormat))
                              : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            Row {
                objectName: "historyInterrupted"
                visible: !!page.summary && page.summary.prepared >= 1
                spacing: 5

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    color: SystemColors.orange
                    size: 12
                }
                Text {
                    objectName: "historyInterruptedText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.summary ? qsTr("%@ interrupted change(s) need attention.").replace("%@", String(page.summary.prepared)) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: SystemColors.orange
                }
            }
        }
        Row {
            spacing: 8
            bottomPadding: 8

            ActionButton {
                objectName: "historyUndo"
                kind: ActionButton.Prominent
                enabled: !page.viewModel.fileHistoryBusy
                text: qsTr("Undo latest")
                onClicked: page.viewModel.undoLatestFileChange()
            }
            ActionButton {
                objectName: "historyRedo"
                kind: ActionButton.Bordered
                enabled: !page.viewModel.fileHistoryBusy
                text: qsTr("Redo latest")
                onClicked: page.viewModel.redoLatestFileChange()
            }
            ActionButton {
                objectName: "historyRefresh"
                kind: ActionButton.Bordered
                symbol: "arrow.clockwise"
                onClicked: page.viewModel.refreshFileHistory()
            }
        }
        StatusText {
            objectName: "historyStatus"
            text: page.viewModel.fileHistoryStatus
        }
    }
}
