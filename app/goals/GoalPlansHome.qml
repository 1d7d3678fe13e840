import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Goals

// The start page of the goals screen: the header card (title, explanation, planner label,
// "Create a plan" and the companion), then the empty-state card or "Your plans" over a grid
// of plan cards, one per goal in the view model's order. Sections are at most 924 wide,
// centred; the grid has as many columns of at least 300 (14 apart) as fit: two at most.
Flickable {
    id: home

    required property QuestsViewModel viewModel
    readonly property real sectionWidth: Math.max(0, Math.min(width - 56, 924))
    readonly property int columns: Math.max(1, Math.floor((sectionWidth + 14) / (300 + 14)))

    objectName: "plansHome"
    contentWidth: width
    contentHeight: sections.implicitHeight + 56
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: sections
        x: (home.width - home.sectionWidth) / 2
        y: 28
        width: home.sectionWidth
        spacing: 24

        // Header card.
        Rectangle {
            objectName: "plansHeader"
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 44
            radius: 20
            color: Theme.elevated
            border.color: Theme.border

            // The companion beside the texts while both fit (the texts at least 240 wide), else
            // under them, centred; it is 280 wide, or the header's whole width when narrower.
            GridLayout {
                id: headerRow
                readonly property bool stacked: width < 280 + 28 + 240
                x: 22
                y: 22
                width: parent.width - 44
                columns: stacked ? 1 : 2
                columnSpacing: 28
                rowSpacing: 16

                ColumnLayout {
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: true
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Goals")
                        color: Theme.textPrimary
                        font.pixelSize: 30
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Turn one goal into a concrete task list for every day.")
                        color: Theme.textSecondary
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 5
                        Symbol {
                            name: "memorychip"
                            color: Theme.textTertiary
                            size: 13
                        }
                        Text {
                            objectName: "plannerLabel"
                            Layout.fillWidth: true
                            text: qsTr("Planner: %@ based on this computer's memory").replace("%@", home.viewModel.plannerLabel)
                            color: Theme.textTertiary
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            wrapMode: Text.Wrap
                        }
                    }
                    ActionButton {
                        objectName: "createPlanButton"
                        Layout.topMargin: 4
                        symbol: "plus"
                        text: qsTr("Create a plan")
                        fontSize: 13
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 9
                        bottomPadding: 9
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.accent
                        }
                        onClicked: home.viewModel.isNewGoalPresented = true
                    }
                }
                GoalCompanion {
                    objectName: "homeCompanion"
                    Layout.preferredWidth: Math.min(280, headerRow.width)
                    Layout.minimumWidth: Math.min(280, headerRow.width)
                    Layout.maximumWidth: 280
                    Layout.leftMargin: headerRow.stacked ? 0 : -8
                    Layout.alignment: headerRow.stacked ? Qt.AlignHCenter : Qt.AlignVCenter
                    // The view model speaks in table keys; the line shows in the interface language.
                    line: qsTr(home.viewModel.botLine)
                    excited: home.viewModel.botExcited
                    tappable: true
                    onTapped: home.viewModel.callOpenChat()
                }
            }
        }

        // Empty state.
        Rectangle {
            objectName: "emptyState"
            visible: home.viewModel.goals.count === 0
            Layout.fillWidth: true
            implicitHeight: emptyColumn.implicitHeight + 100
            radius: 18
            color: Theme.elevated
            border.color: Theme.border

            ColumnLayout {
                id: emptyColumn
                anchors.centerIn: parent
                width: Math.min(460, parent.width - 40)
                spacing: 12
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "calendar.badge.checkmark"
                    color: Theme.accent
                    size: 34
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No plans yet")
                    color: Theme.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Tav will ask about your goal, current stage, timeline, daily time, and constraints before planning.")
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }

        // Your plans.
        ColumnLayout {
            objectName: "plansSection"
            visible: home.viewModel.goals.count > 0
            Layout.fillWidth: true
            spacing: 12
            Text {
                text: qsTr("Your plans")
                color: Theme.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            GridLayout {
                objectName: "plansGrid"
                Layout.fillWidth: true
                columns: home.columns
                columnSpacing: 14
                rowSpacing: 14
                // The cards stay across boards: a changed goal changes its card in place.
                Repeater {
                    model: home.viewModel.goals
                    delegate: GoalPlanCard {
                        required property var model
                        goal: model.record
                        viewModel: home.viewModel
                        Layout.fillWidth: true
                        Layout.preferredWidth: (home.sectionWidth - 14 * (home.columns - 1)) / home.columns
                        Layout.alignment: Qt.AlignTop
                    }
                }
            }
        }
    }
}
