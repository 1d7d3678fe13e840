import QtQuick
import QtQuick.Controls
import Zorvy.Controls

// The steps of the running turn, in order: a state marker joined to the next row's by a
// connector line, the step's title and its detail (three lines; a click shows it whole or
// folds it again). The header says whether the work goes on, ended, or ended with a step
// that did not finish. `activities` is a list model (or array) whose rows carry
// `activityId`, `title`, `detail` and `state` ("running", "completed", "failed").
Rectangle {
    id: log

    required property var activities
    // True while the turn the steps belong to runs.
    property bool working: true
    readonly property int count: repeater.count
    // Any step that failed, or was left running when the work ended.
    readonly property bool unfinished: {
        for (let i = 0; i < repeater.count; ++i) {
            const row = repeater.itemAt(i)
            if (row && (row.stepState === "failed" || row.stepState === "running")) return true
        }
        return false
    }

    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: Theme.elevated
    border.color: Theme.border
    border.width: 1

    Column {
        id: column
        x: 14
        y: 14
        width: log.width - 28

        Row {
            spacing: 6
            bottomPadding: 10
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "wrench.and.screwdriver"
                size: 11
                color: Theme.textSecondary
            }
            Text {
                objectName: "workLogHeader"
                anchors.verticalCenter: parent.verticalCenter
                text: log.working ? qsTr("Working") : log.unfinished ? qsTr("Some steps did not finish") : qsTr("Done")
                color: Theme.textSecondary
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }

        Repeater {
            id: repeater
            model: log.activities
            delegate: Item {
                id: step
                required property int index
                required property var model
                readonly property string title: model.title
                readonly property string detail: model.detail
                readonly property string stepState: model.state
                readonly property bool last: index === repeater.count - 1

                objectName: "workLogRow" + index
                width: column.width
                implicitHeight: texts.implicitHeight + (last ? 0 : 12)

                Item {
                    id: marker
                    width: 16
                    height: step.height
                    BusyIndicator {
                        visible: step.stepState === "running" && log.working
                        running: visible
                        width: 16
                        height: 16
                        padding: 0
                        // The styles draw with the palette's dark (Basic) or text (Fusion)
                        // colour, which vanish on the dark appearance's background.
                        palette.dark: Theme.textSecondary
                        palette.text: Theme.textSecondary
                    }
                    Symbol {
                        readonly property bool unfinished: step.stepState === "failed" || step.stepState === "running"
                        visible: step.stepState !== "running" || !log.working
                        name: unfinished ? "xmark.circle.fill" : "checkmark.circle.fill"
                        size: 16
                        color: unfinished ? "#ff3b30" : Theme.accent
                    }
                    Rectangle {
                        objectName: "connector"
                        visible: !step.last
                        x: 7.5
                        y: 16
                        width: 1
                        height: step.height - 16
                        color: Theme.border
                    }
                }
                Column {
                    id: texts
                    x: 16 + 11
                    width: step.width - x
                    spacing: 2
                    Text {
                        width: parent.width
                        text: step.title
                        wrapMode: Text.Wrap
                        color: Theme.textPrimary
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                    Item {
                        visible: step.detail.length > 0
                        width: parent.width
                        height: detailText.height
                        TextEdit {
                            id: detailText
                            objectName: "workLogDetail"
                            property bool expanded: false
                            readonly property bool folds: implicitHeight > fontMetrics.lineSpacing * 3 + 1
                            width: parent.width - (folds ? 16 : 0)
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: step.detail
                            color: Theme.textSecondary
                            selectionColor: Theme.selection
                            font.pixelSize: 12
                            font.family: "monospace"
                            // Three lines unless opened.
                            height: expanded ? implicitHeight : Math.min(implicitHeight, fontMetrics.lineSpacing * 3)
                            clip: true
                            FontMetrics {
                                id: fontMetrics
                                font.pixelSize: 12
                                font.family: "monospace"
                            }
                            TapHandler {
                                enabled: detailText.folds
                                onTapped: detailText.expanded = !detailText.expanded
                            }
                        }
                        Symbol {
                            objectName: "workLogDetailChevron"
                            visible: detailText.folds
                            x: detailText.width + 4
                            y: 2
                            name: detailText.expanded ? "chevron.down" : "chevron.right"
                            size: 10
                            color: Theme.textTertiary
                            TapHandler {
                                onTapped: detailText.expanded = !detailText.expanded
                            }
                        }
                    }
                }
            }
        }
    }
}
