import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.ViewModel

// One tile of the plans grid: emoji and title, schedule, done tasks, plan score and a
// progress bar. A click anywhere on it opens the goal; its context menu (secondary click)
// asks the goals screen to confirm deleting it. `goal` is one row of QuestsViewModel.goals.
Rectangle {
    id: card

    required property var goal
    required property QuestsViewModel viewModel

    objectName: "planCard_" + goal.id
    implicitWidth: 300
    implicitHeight: Math.max(135, rows.implicitHeight + 34)
    radius: 16
    color: Theme.elevated
    border.color: Theme.border

    ColumnLayout {
        id: rows
        x: 17
        y: 17
        width: parent.width - 34
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.alignment: Qt.AlignTop
                text: card.goal.emoji
                font.pixelSize: 24
                font.family: "Noto Color Emoji"
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.goal.title
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "cardSchedule"
                    Layout.fillWidth: true
                    text: qsTr("%@ days · %@ min/day").replace("%@", String(card.goal.timelineDays))
                              .replace("%@", String(card.goal.minutesPerDay))
                    color: Theme.textTertiary
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                name: "chevron.right"
                color: Theme.textTertiary
                size: 11
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "cardCount"
                Layout.fillWidth: true
                text: qsTr("%@ of %@ tasks").replace("%@", String(card.goal.doneCount))
                          .replace("%@", String(card.goal.tasks.length))
                color: Theme.textSecondary
                font.pixelSize: 11
                elide: Text.ElideRight
            }
            Text {
                objectName: "cardScore"
                text: qsTr("Score %@").replace("%@", String(card.goal.planScore))
                color: Theme.accent
                font.pixelSize: 12
                font.bold: true
            }
        }
        ProgressBar {
            objectName: "cardProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: card.goal.progress
            background: Rectangle {
                implicitHeight: 4
                radius: 2
                color: Theme.hover
            }
            contentItem: Item {
                implicitHeight: 4
                // A new board moves the bar in 0.45 s (ease-out, the critically damped
                // spring's length).
                property real fraction: Math.max(0, Math.min(1, card.goal.progress))
                Behavior on fraction { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
                Rectangle {
                    objectName: "cardProgressFill"
                    width: parent.width * parent.fraction
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }
        }
    }

    // The whole rectangle, gaps included, opens the goal.
    TapHandler {
        objectName: "cardTap"
        acceptedButtons: Qt.LeftButton
        onTapped: card.viewModel.openGoal(card.goal.id)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => {
            contextMenu.popup(card, eventPoint.position)
        }
    }
    Menu {
        id: contextMenu
        objectName: "cardMenu"
        MenuItem {
            objectName: "deleteGoalItem"
            text: qsTr("Delete goal")
            palette.windowText: "#FF3B30"
            onTriggered: card.viewModel.deleteTarget = card.goal.id
        }
    }
}
