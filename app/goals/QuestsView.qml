import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Goals

// The goals screen: the plans home while no goal is selected, the selected goal's plan
// detail otherwise, the setup wizard in a modal window while `isNewGoalPresented`, and the
// delete confirmation while `deleteTarget` is set. Every decision reads the view model; each
// time the screen is built (the goals pane shown) it asks for a reload.
Rectangle {
    id: questsScreen

    required property QuestsViewModel viewModel
    readonly property var selectedGoal: viewModel.selectedGoal
    readonly property bool hasGoal: selectedGoal !== undefined && selectedGoal !== null

    objectName: "questsView"
    color: Theme.chat
    clip: true

    Component.onCompleted: {
        if (hasGoal) shownGoal = selectedGoal
        viewModel.refresh()
        showDeleteConfirmation()
    }

    // The home comes from and leaves to the leading edge, the detail the trailing edge, each
    // fading, in one 0.35 s ease-out (the critically damped spring's length); a page stays
    // loaded while it moves out. The detail keeps the last goal it showed while it leaves.
    property var shownGoal: null
    onSelectedGoalChanged: if (selectedGoal !== undefined && selectedGoal !== null) shownGoal = selectedGoal
    onHasGoalChanged: {
        if (hasGoal) shownGoal = selectedGoal
        // A page still leaving when it is wanted again comes back in.
        if (hasGoal) {
            homeLeave.restart()
            detailLeave.stop()
            if (detailPage.item) detailEnter.restart()
        } else {
            detailLeave.restart()
            homeLeave.stop()
            if (homePage.item) enter.restart()
        }
    }
    Component.onDestruction: { homeLeave.stop(); detailLeave.stop() }

    Loader {
        id: homePage
        objectName: "plansHomeLoader"
        width: parent.width
        height: parent.height
        active: !questsScreen.hasGoal || homeLeave.running
        sourceComponent: GoalPlansHome {
            viewModel: questsScreen.viewModel
        }
        onLoaded: enter.restart()
        ParallelAnimation {
            id: enter
            NumberAnimation { target: homePage; property: "x"; from: -questsScreen.width; to: 0; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: homePage; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutCubic }
        }
        ParallelAnimation {
            id: homeLeave
            NumberAnimation { target: homePage; property: "x"; to: -questsScreen.width; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: homePage; property: "opacity"; to: 0; duration: 350; easing.type: Easing.OutCubic }
        }
    }
    Loader {
        id: detailPage
        objectName: "planDetailLoader"
        width: parent.width
        height: parent.height
        active: (questsScreen.hasGoal || detailLeave.running) && questsScreen.shownGoal !== null
        sourceComponent: GoalPlanDetailView {
            goal: questsScreen.shownGoal
            viewModel: questsScreen.viewModel
        }
        onLoaded: detailEnter.restart()
        ParallelAnimation {
            id: detailEnter
            NumberAnimation { target: detailPage; property: "x"; from: questsScreen.width; to: 0; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: detailPage; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutCubic }
        }
        ParallelAnimation {
            id: detailLeave
            NumberAnimation { target: detailPage; property: "x"; to: questsScreen.width; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: detailPage; property: "opacity"; to: 0; duration: 350; easing.type: Easing.OutCubic }
        }
    }

    // A new wizard each time the sheet opens; closing it in any way clears the flag.
    Loader {
        id: wizard
        objectName: "setupWizardLoader"
        active: questsScreen.viewModel.isNewGoalPresented
        sourceComponent: GoalSetupWizard {
            viewModel: questsScreen.viewModel
            transientParent: questsScreen.Window.window
            visible: true
        }
    }

    // The confirmation is open exactly while a goal awaits it.
    function showDeleteConfirmation() {
        const target = viewModel.deleteTarget
        if (target !== undefined && target !== null) deleteConfirmation.open()
        else deleteConfirmation.close()
    }
    Connections {
        target: questsScreen.viewModel
        function onDeleteTargetChanged() { questsScreen.showDeleteConfirmation() }
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deleteConfirmation"
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        padding: 20
        width: Math.min(380, questsScreen.width - 40)
        // Escape (or any other close) leaves nothing to delete.
        onClosed: questsScreen.viewModel.deleteTarget = null
        background: Rectangle {
            radius: 14
            color: Theme.elevated
            border.color: Theme.border
        }
        contentItem: Column {
            objectName: "deleteConfirmationBody"
            spacing: 16
            Text {
                width: deleteConfirmation.availableWidth
                text: qsTr("Delete this goal?")
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                width: deleteConfirmation.availableWidth
                text: qsTr("The plan, all days, and all checkboxes will be permanently removed.")
                color: Theme.textSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    objectName: "cancelDeleteButton"
                    kind: ActionButton.Bordered
                    text: qsTr("Cancel")
                    onClicked: questsScreen.viewModel.deleteTarget = null
                }
                ActionButton {
                    objectName: "confirmDeleteButton"
                    text: qsTr("Delete")
                    tint: "#FF3B30"
                    background: Rectangle {
                        radius: 7
                        color: "#FF3B30"
                    }
                    onClicked: {
                        const target = questsScreen.viewModel.deleteTarget
                        if (target !== undefined && target !== null)
                            questsScreen.viewModel.deleteGoal(target.id)
                        questsScreen.viewModel.deleteTarget = null
                    }
                }
            }
        }
    }
}
