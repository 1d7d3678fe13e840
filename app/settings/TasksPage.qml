import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The task approvals page: every approval-gated task, newest first, with Approve and Deny on
// a proposed one and Undo on a completed one that can be undone. While one action runs
// (`taskBusy`) every task button is disabled; the view model ignores a second press anyway.
Column {
    id: page

    required property ChatViewModel viewModel

    // The capsule colour of a task status.
    function statusTint(status: string): color {
        switch (status) {
        case "proposed": return SystemColors.orange
        case "running": return SystemColors.blue
        case "completed": return SystemColors.green
        default: return SystemColors.red
        }
    }

    width: parent ? parent.width : implicitWidth
    spacing: 16

    SettingsCard {
        title: "Task approvals"
        footnote: "Sensitive actions wait here for your approval before they run."

        Text {
            objectName: "tasksEmpty"
            visible: page.viewModel.tasks.count === 0
            width: parent.width
            text: qsTr("No proposed or completed tasks yet.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Repeater {
            model: page.viewModel.tasks

            delegate: Column {
                id: taskRow
                objectName: "taskRow_" + model.id

                required property var model
                required property int index

                width: parent ? parent.width : 0
                spacing: 6
                topPadding: 4
                bottomPadding: 4

                Item {
                    width: parent.width
                    height: Math.max(taskTitle.implicitHeight, capsule.implicitHeight)

                    Text {
                        id: taskTitle
                        objectName: "taskTitle"
                        anchors.left: parent.left
                        anchors.right: capsule.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: taskRow.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    TaskCapsule {
                        id: capsule
                        objectName: "taskCapsule"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: taskRow.model.statusTitle
                        tint: page.statusTint(taskRow.model.status)
                    }
                }
                Text {
                    objectName: "taskPreview"
                    width: parent.width
                    text: taskRow.model.previewJSON
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
                Row {
                    objectName: "taskButtons"
                    spacing: 8
                    visible: taskRow.model.status === "proposed" || taskRow.model.offersUndo

                    ActionButton {
                        objectName: "taskApprove"
                        visible: taskRow.model.status === "proposed"
                        enabled: !page.viewModel.taskBusy
                        kind: ActionButton.Prominent
                        text: qsTr("Approve")
                        onClicked: page.viewModel.approveTask(taskRow.model.taskId)
                    }
                    ActionButton {
                        objectName: "taskDeny"
                        visible: taskRow.model.status === "proposed"
                        enabled: !page.viewModel.taskBusy
                        kind: ActionButton.Bordered
                        destructive: true
                        text: qsTr("Deny")
                        onClicked: page.viewModel.denyTask(taskRow.model.taskId)
                    }
                    ActionButton {
                        objectName: "taskUndo"
                        visible: taskRow.model.offersUndo
                        enabled: !page.viewModel.taskBusy
                        kind: ActionButton.Bordered
                        text: qsTr("Undo")
                        onClicked: page.viewModel.undoTask(taskRow.model.taskId)
                    }
                }
                SettingsDivider {
                    objectName: "taskDivider"
                    visible: taskRow.index < page.viewModel.tasks.count - 1
                }
            }
        }
        StatusText {
            objectName: "taskStatus"
            text: page.viewModel.taskStatus
        }
    }
}
