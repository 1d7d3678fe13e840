import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.ViewModel

// One plan day: the header (day badge, title, date and focus, status chip), the day's tasks
// as rows that tick or untick their task, and the footer (progress bar and day score).
// Today's card is outlined and lit in the accent colour. `day` is one entry of a goal's
// `days`; the states are evaluated against the current moment at every render.
Rectangle {
    id: card

    required property var day
    required property var goal
    required property QuestsViewModel viewModel

    readonly property bool hasDate: day.dateMs !== undefined && day.dateMs !== null
    readonly property real startOfToday: {
        const start = new Date()
        start.setHours(0, 0, 0, 0)
        return start.getTime()
    }
    readonly property real startOfTomorrow: {
        const end = new Date(startOfToday)
        end.setDate(end.getDate() + 1)
        return end.getTime()
    }
    readonly property bool isToday: hasDate && day.dateMs >= startOfToday && day.dateMs < startOfTomorrow
    readonly property bool isOverdue: !day.isComplete && hasDate && day.dateMs < startOfToday
    readonly property int doneTasks: day.tasks.filter(t => t.isDone).length
    // The date in the interface language (abbreviated weekday, month and day), empty when
    // the stored date cannot be read.
    readonly property string dateLabel: hasDate ? viewModel.dayDateLabel(day.dateMs, Qt.uiLanguage) : ""
    // A day stored without a title of its own carries "Day <number>": it reads in the
    // interface language.
    readonly property string titleText: day.title === "Day " + day.dayNumber
                                        ? qsTr("Day %@").replace("%@", String(day.dayNumber)) : day.title
    // The chip: Done, Overdue, Today, else the task count.
    readonly property string chipText: day.isComplete ? qsTr("Done")
                                       : isOverdue ? qsTr("Overdue")
                                       : isToday ? qsTr("Today")
                                       : qsTr("%@ tasks").replace("%@", String(day.tasks.length))
    readonly property color chipForeground: day.isComplete || isOverdue ? "white"
                                            : isToday ? Theme.accent : Theme.textTertiary
    readonly property color chipFill: day.isComplete ? Theme.accent
                                      : isOverdue ? Qt.rgba(1, 0.231, 0.188, 0.75)
                                      : isToday ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                      : Theme.hover

    objectName: "dayCard_" + day.dayNumber
    implicitWidth: 430
    implicitHeight: column.implicitHeight
    radius: 16
    color: Theme.elevated
    border.color: isToday ? Theme.accent : Theme.border
    border.width: isToday ? 1.8 : 1

    // The glow of today's card.
    Rectangle {
        visible: card.isToday
        z: -1
        anchors.fill: parent
        anchors.margins: -6
        radius: card.radius + 6
        color: "transparent"
        border.width: 6
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 12
            Rectangle {
                objectName: "dayBadge"
                width: 36
                height: 36
                radius: 18
                color: card.day.isComplete ? Theme.accent : Theme.hover
                Text {
                    anchors.centerIn: parent
                    text: String(card.day.dayNumber)
                    color: card.day.isComplete ? "white" : Theme.textSecondary
                    font.pixelSize: 12
                    font.bold: true
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "dayTitle"
                    Layout.fillWidth: true
                    text: card.titleText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        objectName: "dayDate"
                        visible: text.length > 0
                        text: card.dateLabel
                        color: Theme.textTertiary
                        font.pixelSize: 11
                    }
                    Text {
                        objectName: "dayFocus"
                        Layout.fillWidth: true
                        text: card.day.focus
                        color: Theme.textSecondary
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            Rectangle {
                objectName: "dayChip"
                property string text: card.chipText
                implicitWidth: chipLabel.implicitWidth + 18
                implicitHeight: chipLabel.implicitHeight + 8
                radius: height / 2
                color: card.chipFill
                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: card.chipText
                    color: card.chipForeground
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // Tasks.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 0
            Repeater {
                model: card.day.tasks
                delegate: ColumnLayout {
                    id: taskEntry
                    required property var modelData
                    required property int index
                    readonly property var task: modelData
                    Layout.fillWidth: true
                    spacing: 0

                    Item {
                        objectName: "taskRow_" + taskEntry.task.id
                        Layout.fillWidth: true
                        implicitHeight: taskRow.implicitHeight + 20
                        RowLayout {
                            id: taskRow
                            x: 14
                            y: 10
                            width: parent.width - 28
                            spacing: 11
                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                name: taskEntry.task.isDone ? "checkmark.circle.fill" : "circle"
                                color: taskEntry.task.isDone ? Theme.accent : Theme.textTertiary
                                size: 17
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3
                                Text {
                                    objectName: "taskTitle"
                                    Layout.fillWidth: true
                                    text: taskEntry.task.title
                                    color: taskEntry.task.isDone ? Theme.textTertiary : Theme.textPrimary
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    font.strikeout: taskEntry.task.isDone
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    visible: taskEntry.task.target.length > 0
                                    Layout.fillWidth: true
                                    text: taskEntry.task.target
                                    color: Theme.accent
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    visible: taskEntry.task.detail.length > 0
                                    Layout.fillWidth: true
                                    text: taskEntry.task.detail
                                    color: Theme.textSecondary
                                    font.pixelSize: 11
                                    wrapMode: Text.Wrap
                                }
                            }
                            Text {
                                objectName: "taskPoints"
                                Layout.alignment: Qt.AlignTop
                                text: qsTr("%@ pts").replace("%@", String(taskEntry.task.xp))
                                color: Theme.textTertiary
                                font.pixelSize: 10
                                font.weight: Font.Medium
                            }
                        }
                        TapHandler {
                            onTapped: card.viewModel.toggleTask(taskEntry.task.id, card.goal.id)
                        }
                    }
                    // The separator under every row but the last.
                    Rectangle {
                        objectName: "taskSeparator"
                        visible: taskEntry.task.id !== card.day.tasks[card.day.tasks.length - 1].id
                        Layout.fillWidth: true
                        Layout.leftMargin: 42
                        implicitHeight: 1
                        color: Qt.rgba(Theme.border.r, Theme.border.g, Theme.border.b, Theme.border.a * 0.5)
                    }
                }
            }
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10
            ProgressBar {
                id: dayBar
                objectName: "dayProgress"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: card.day.tasks.length === 0 ? 0 : card.doneTasks / card.day.tasks.length
                background: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: Theme.hover
                }
                contentItem: Item {
                    implicitHeight: 4
                    // A ticked or unticked task moves the bar in 0.4 s (ease-out, the
                    // critically damped spring's length).
                    property real fraction: dayBar.visualPosition
                    Behavior on fraction { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
                    Rectangle {
                        objectName: "dayProgressFill"
                        width: parent.width * parent.fraction
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
            }
            Text {
                objectName: "dayScore"
                text: String(card.day.score)
                color: card.day.score === 100 ? Theme.accent : Theme.textTertiary
                font.pixelSize: 12
                font.bold: true
            }
        }
    }
}
