import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Goals

// One goal's day-by-day plan: the header (back, title, description, plan score), the
// timeline summary, what its creation brought when it was just made, and a grid of day cards
// (columns of at least 430, two at most within the 1064 limit). When it comes on screen it
// scrolls, once and without animation, to the first day dated today, else the first
// unfinished day, else stays at the top.
Flickable {
    id: detail

    required property var goal
    required property QuestsViewModel viewModel
    readonly property real sectionWidth: Math.max(0, Math.min(width - 56, 1064))
    readonly property int columns: Math.max(1, Math.floor((sectionWidth + 14) / (430 + 14)))
    readonly property string reminderTime: pad(goal.reminderHour) + ":" + pad(goal.reminderMinute)
    // The day number scrolled to when the view came on screen; 0: none.
    property int scrollTarget: 0

    function pad(value) { return value < 10 ? "0" + value : String(value) }
    // True when `ms` (a day's date) lies within the current calendar day.
    function isToday(ms) {
        if (ms === undefined || ms === null) return false
        const start = new Date()
        start.setHours(0, 0, 0, 0)
        const end = new Date(start)
        end.setDate(end.getDate() + 1)
        return ms >= start.getTime() && ms < end.getTime()
    }
    // The day the view opens at: today's, else the first unfinished one; 0 when none.
    function targetDay() {
        const days = goal.days
        for (let i = 0; i < days.length; ++i)
            if (isToday(days[i].dateMs)) return days[i].dayNumber
        for (let i = 0; i < days.length; ++i)
            if (!days[i].isComplete) return days[i].dayNumber
        return 0
    }
    function scrollToTarget() {
        scrollTarget = targetDay()
        if (scrollTarget === 0) return
        const card = dayCards.itemAt(goal.days.findIndex(d => d.dayNumber === scrollTarget))
        if (!card) return
        const y = card.mapToItem(sections, 0, 0).y + sections.y
        contentY = Math.max(0, Math.min(y, contentHeight - height))
    }

    objectName: "planDetail"
    contentWidth: width
    contentHeight: sections.implicitHeight + 56
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    // The scroll to the target day follows the layout until the first frame is shown; after
    // that, ticking tasks leaves the position alone.
    property bool settled: false
    onContentHeightChanged: if (!settled) scrollToTarget()
    Component.onCompleted: scrollToTarget()
    Connections {
        target: detail.Window.window
        enabled: !detail.settled
        function onFrameSwapped() {
            detail.scrollToTarget()
            detail.settled = true
        }
    }

    ColumnLayout {
        id: sections
        x: (detail.width - detail.sectionWidth) / 2
        y: 28
        width: detail.sectionWidth
        spacing: 20

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Rectangle {
                objectName: "backButton"
                Layout.alignment: Qt.AlignTop
                width: 32
                height: 32
                radius: 16
                color: Theme.elevated
                Symbol {
                    anchors.centerIn: parent
                    name: "chevron.left"
                    color: Theme.textPrimary
                    size: 14
                }
                TapHandler {
                    onTapped: detail.viewModel.closeGoal()
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "detailTitle"
                    Layout.fillWidth: true
                    text: detail.goal.title
                    color: Theme.textPrimary
                    font.pixelSize: 26
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "detailDescription"
                    visible: detail.goal.detail.length > 0
                    Layout.fillWidth: true
                    text: detail.goal.detail
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 3
                Text {
                    objectName: "detailScore"
                    Layout.alignment: Qt.AlignRight
                    text: String(detail.goal.planScore)
                    color: Theme.accent
                    font.pixelSize: 30
                    font.weight: Font.Black
                }
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("PLAN SCORE")
                    color: Theme.textTertiary
                    font.pixelSize: 9
                    font.bold: true
                }
            }
        }

        // Timeline summary.
        Rectangle {
            objectName: "timelineSummary"
            Layout.fillWidth: true
            implicitHeight: summaryRow.implicitHeight + 30
            radius: 14
            color: Theme.elevated
            border.color: Theme.border

            RowLayout {
                id: summaryRow
                x: 15
                y: 15
                width: parent.width - 30
                spacing: 22
                SummaryItem {
                    objectName: "summaryDays"
                    symbol: "calendar"
                    text: qsTr("%@ days").replace("%@", String(detail.goal.timelineDays))
                }
                SummaryItem {
                    objectName: "summaryMinutes"
                    symbol: "clock"
                    text: qsTr("%@ min/day").replace("%@", String(detail.goal.minutesPerDay))
                }
                SummaryItem {
                    objectName: "summaryTasks"
                    symbol: "checkmark.circle"
                    text: qsTr("%@/%@ tasks").replace("%@", String(detail.goal.doneCount))
                              .replace("%@", String(detail.goal.tasks.length))
                }
                SummaryItem {
                    objectName: "summaryReminder"
                    visible: detail.goal.appReminders
                    symbol: "bell"
                    text: qsTr("Daily at %@").replace("%@", detail.reminderTime)
                }
                SummaryItem {
                    objectName: "summaryTelegram"
                    visible: detail.goal.telegramReminders
                    symbol: "paperplane"
                    text: "Telegram"
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "summaryModel"
                    visible: detail.goal.planningModel.length > 0
                    text: detail.goal.planningModel
                    color: Theme.textTertiary
                    font.pixelSize: 10
                    font.weight: Font.Medium
                }
            }
        }

        // What the creation of this plan brought (the planning model and its daily
        // reminders), while the plan it just made is open.
        RowLayout {
            objectName: "createdPlanNotice"
            visible: detail.viewModel.createdPlanNotice.length > 0
            Layout.fillWidth: true
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "checkmark.circle"
                color: Theme.accent
                size: 13
            }
            Text {
                objectName: "createdPlanNoticeText"
                Layout.fillWidth: true
                text: detail.viewModel.createdPlanNotice
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        // Day cards.
        GridLayout {
            objectName: "dayGrid"
            Layout.fillWidth: true
            columns: detail.columns
            columnSpacing: 14
            rowSpacing: 14
            // The selected goal's days, kept across boards: a ticked task changes its card in
            // place, so its bar moves to the new value.
            Repeater {
                id: dayCards
                model: detail.viewModel.selectedDays
                delegate: GoalDayCard {
                    required property var model
                    day: model.record
                    goal: detail.goal
                    viewModel: detail.viewModel
                    Layout.fillWidth: true
                    Layout.preferredWidth: (detail.sectionWidth - 14 * (detail.columns - 1)) / detail.columns
                    Layout.alignment: Qt.AlignTop | Qt.AlignHCenter
                }
            }
        }
    }

    component SummaryItem: Row {
        property string symbol
        property string text
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.symbol
            color: Theme.textSecondary
            size: 12
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            color: Theme.textSecondary
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }
}
