import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Goals

// The six-step interview that creates a goal with a daily plan, in a modal window of at
// least 680 × 620. The answers live here while the window is open; the last step hands them
// to createDailyPlan(), and the view model closes the window once the plan exists. A failed
// creation shows the view model's error under the step, on every step and every opening,
// until the next creation starts.
//
// The keyboard alone finishes it: Tab and Backtab move between the controls (an answer field
// never takes a tab) and the control the keyboard is on shows the focus ring; Return or Enter
// presses the step's main button, or the focused button itself (Shift+Return starts a new line
// in an answer); Escape closes the start-date calendar when it is open, else the wizard. Each
// step puts the keyboard on its first control.
Window {
    id: wizard

    required property QuestsViewModel viewModel

    readonly property var titles: [qsTr("Planning style"), qsTr("Your goal"), qsTr("Starting point"),
        qsTr("Timeline"), qsTr("Daily commitment"), qsTr("Review")]
    property int step: 0
    property string goal
    property string motivation
    property string currentStage
    property string constraints
    property int timelineDays: 30
    property date startDate: new Date()
    property int minutesPerDay: 30
    property int reminderHour: 9
    property int reminderMinute: 0
    property bool appReminders: true
    property bool telegramReminders: true
    property string planMode: "manual"
    property string dailyRoutine

    readonly property bool lastStep: step + 1 === titles.length
    readonly property string tavLine: [
        qsTr("Manual is the personal one: tell me your days and I build around them."),
        qsTr("Tell me the destination and why it matters."),
        qsTr("I need the real starting point and constraints so the first week is honest."),
        qsTr("Pick the exact timeline. Fifty days means fifty separate days."),
        qsTr("Give me a daily limit. I will fit the work inside it.")][step]
        ?? qsTr("Check the details. Then I\u2019ll build, validate, save, and schedule the plan.")
    readonly property bool canContinue: {
        switch (step) {
        case 0: return planMode === "automatic" || dailyRoutine.trim().length > 0
        case 1: return goal.trim().length > 0
        case 2: return currentStage.trim().length > 0
        default: return true
        }
    }

    // The answers as createDailyPlan() takes them; texts and numbers as entered.
    function answers() {
        return {
            goal: goal, motivation: motivation, currentStage: currentStage,
            timelineDays: timelineDays, minutesPerDay: minutesPerDay, startDate: startDate,
            constraints: constraints, reminderHour: reminderHour, reminderMinute: reminderMinute,
            appReminders: appReminders, telegramReminders: telegramReminders,
            planMode: planMode, dailyRoutine: dailyRoutine
        }
    }
    function create() { viewModel.createDailyPlan(answers()) }
    function advance() {
        if (!canContinue || viewModel.isCreatingPlan) return
        if (lastStep) create()
        else step += 1
    }
    function back() {
        if (step === 0 || viewModel.isCreatingPlan) return
        step -= 1
    }
    // How the next step's first control gets the keyboard: as Tab would give it after a key,
    // so its focus ring shows; as a click would otherwise.
    property int stepFocusReason: Qt.OtherFocusReason
    function advanceByKey() {
        stepFocusReason = Qt.TabFocusReason
        advance()
    }
    function backByKey() {
        stepFocusReason = Qt.TabFocusReason
        back()
    }
    function isInside(item, ancestor) {
        for (let at = item; at; at = at.parent)
            if (at === ancestor) return true
        return false
    }

    objectName: "goalSetupWizard"
    title: qsTr("Create a daily plan")
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: Theme.chat
    width: 760
    height: 660
    minimumWidth: 680
    minimumHeight: 620
    onClosing: viewModel.isNewGoalPresented = false

    // The plain style's controls (switches, steppers, wheels) in the Theme's colours.
    palette.window: Theme.chat
    palette.windowText: Theme.textPrimary
    palette.base: Theme.input
    palette.alternateBase: Theme.elevated
    palette.text: Theme.textPrimary
    palette.placeholderText: Theme.textTertiary
    palette.button: Theme.hover
    palette.buttonText: Theme.textPrimary
    palette.mid: Theme.border
    palette.midlight: Theme.elevated
    palette.light: "white"
    palette.dark: Theme.accent
    palette.highlight: Theme.accent

    Shortcut {
        sequence: "Escape"
        onActivated: wizard.viewModel.isNewGoalPresented = false
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 0
        // The keys no control took: Return and Enter press the step's main button.
        focus: true
        Keys.onReturnPressed: wizard.advanceByKey()
        Keys.onEnterPressed: wizard.advanceByKey()

        // Header: title, one dot per step, close.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 8
            Text {
                text: qsTr("Create a daily plan")
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                objectName: "stepDots"
                spacing: 6
                Repeater {
                    model: wizard.titles.length
                    delegate: Rectangle {
                        required property int index
                        objectName: "stepDot_" + index
                        width: index === wizard.step ? 28 : 10
                        height: 6
                        radius: 3
                        color: index <= wizard.step ? Theme.accent : Theme.border
                    }
                }
            }
            T.AbstractButton {
                objectName: "closeWizardButton"
                implicitWidth: 20
                implicitHeight: 20
                Accessible.name: qsTr("Close")
                contentItem: Symbol {
                    name: "xmark.circle.fill"
                    color: Theme.textTertiary
                }
                FocusRing {
                    shown: parent.visualFocus
                    cornerRadius: 10
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: wizard.viewModel.isNewGoalPresented = false
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // Body: the companion, then the step.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 26
            spacing: 28

            GoalCompanion {
                objectName: "wizardCompanion"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 230
                Layout.minimumWidth: 230
                line: wizard.tavLine
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 18

                Text {
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    text: wizard.titles[wizard.step]
                    color: Theme.textPrimary
                    font.pixelSize: 24
                    font.bold: true
                    wrapMode: Text.Wrap
                }

                // A step taller than the room it has (the review in a small window) scrolls,
                // with its scroll bar shown.
                ScrollView {
                    id: stepScroll
                    objectName: "stepScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    contentHeight: stepLoader.implicitHeight
                    clip: true
                    ScrollBar.vertical.policy: contentHeight > availableHeight + 4 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                    Loader {
                        id: stepLoader
                        objectName: "stepContent"
                        // Room at the trailing edge for the scroll bar.
                        width: stepScroll.availableWidth - 12
                        sourceComponent: [modeChoice, goalStep, startStep, timelineStep, commitmentStep,
                            reviewStep][wizard.step]
                        // The keyboard on the step's first control (the focus chain's first item
                        // inside the step), so a key goes on from where the last one left it.
                        onLoaded: {
                            const first = stepLoader.item.nextItemInFocusChain(true)
                            if (first && wizard.isInside(first, stepLoader.item))
                                first.forceActiveFocus(wizard.stepFocusReason)
                            else
                                body.forceActiveFocus()
                            wizard.stepFocusReason = Qt.OtherFocusReason
                        }
                    }
                }

                RowLayout {
                    objectName: "planCreationError"
                    visible: wizard.viewModel.planCreationError.length > 0
                    Layout.fillWidth: true
                    spacing: 6
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle"
                        color: "#FF3B30"
                        size: 13
                    }
                    Text {
                        objectName: "planCreationErrorText"
                        Layout.fillWidth: true
                        text: wizard.viewModel.planCreationError
                        color: "#FF3B30"
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }

                // Controls: Back at the leading edge; the main button at the trailing edge with the
                // running creation's spinner and status before it.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(backButton.implicitHeight, mainButton.implicitHeight)
                    ActionButton {
                        id: backButton
                        objectName: "backButton"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        kind: ActionButton.Bordered
                        text: qsTr("Back")
                        enabled: wizard.step !== 0 && !wizard.viewModel.isCreatingPlan
                        Keys.onReturnPressed: wizard.backByKey()
                        Keys.onEnterPressed: wizard.backByKey()
                        // Space on the focused button is the keyboard too.
                        onClicked: visualFocus ? wizard.backByKey() : wizard.back()
                    }
                    Row {
                        anchors.right: mainButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        visible: wizard.viewModel.isCreatingPlan
                        BusyIndicator {
                            objectName: "creationSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            running: parent.visible
                            width: 18
                            height: 18
                        }
                        Text {
                            objectName: "creationStatus"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 260)
                            text: wizard.viewModel.planCreationStatus
                            color: Theme.textSecondary
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                    // The main button: "Continue", on the last step "Create daily plan".
                    Item {
                        id: mainButton
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: wizard.lastStep ? createButton.implicitWidth : continueButton.implicitWidth
                        implicitHeight: continueButton.implicitHeight
                        width: implicitWidth
                        height: implicitHeight
                        ActionButton {
                            id: continueButton
                            objectName: "continueButton"
                            anchors.right: parent.right
                            visible: !wizard.lastStep
                            text: qsTr("Continue")
                            enabled: wizard.canContinue && !wizard.viewModel.isCreatingPlan
                            onClicked: visualFocus ? wizard.advanceByKey() : wizard.advance()
                        }
                        ActionButton {
                            id: createButton
                            objectName: "createDailyPlanButton"
                            anchors.right: parent.right
                            visible: wizard.lastStep
                            text: qsTr("Create daily plan")
                            enabled: wizard.canContinue && !wizard.viewModel.isCreatingPlan
                            onClicked: wizard.advance()
                        }
                    }
                }
            }
        }
    }

    // ---- Steps

    Component {
        id: modeChoice
        ColumnLayout {
            spacing: 12
            ModeCard {
                objectName: "manualCard"
                mode: "manual"
                title: qsTr("Manual — more personalized")
                subtitle: qsTr("You describe what you want to do each day, in your own words. Tav builds every day around your plan. Best results.")
                symbol: "person.text.rectangle"
            }
            ModeCard {
                objectName: "automaticCard"
                mode: "automatic"
                title: qsTr("Automatic")
                subtitle: qsTr("Tav designs every day for you from your goal, level, and time. Fastest way to start.")
                symbol: "wand.and.stars"
            }
            // The daily-plan block fades and moves in from the top edge, and out to it, in
            // 0.3 s with the change of mode (an ease-out of the critically damped spring's length).
            Item {
                id: dailyPlanArea
                readonly property bool shown: wizard.planMode === "manual"
                property real reveal: shown ? 1 : 0
                Behavior on reveal { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                Layout.fillWidth: true
                implicitHeight: dailyPlan.implicitHeight * reveal
                clip: reveal < 1

                ColumnLayout {
                    id: dailyPlan
                    objectName: "dailyPlanBlock"
                    width: parent.width
                    y: -(1 - dailyPlanArea.reveal) * implicitHeight
                    opacity: dailyPlanArea.reveal
                    visible: dailyPlanArea.reveal > 0
                    spacing: 7
                    Text {
                        text: qsTr("What do you want to do each day?")
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    AnswerField {
                        objectName: "dailyRoutineField"
                        Layout.fillWidth: true
                        minimumLines: 4
                        maximumLines: 8
                        placeholder: qsTr("e.g. Mornings: 30 min of anatomy flashcards. Then solve 10 practice questions. Fridays: full mock test.")
                        value: wizard.dailyRoutine
                        onEdited: (text) => wizard.dailyRoutine = text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("List activities, weekly patterns, or day-by-day wishes — Tav keeps your words and turns them into daily checklists.")
                        color: Theme.textSecondary
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    Component {
        id: goalStep
        ColumnLayout {
            spacing: 18
            LabelledField {
                objectName: "goalField"
                label: qsTr("What do you want to achieve?")
                placeholder: qsTr("e.g. Train for 50 days and reach 50 push-ups")
                value: wizard.goal
                onEdited: (text) => wizard.goal = text
            }
            LabelledField {
                objectName: "motivationField"
                label: qsTr("Why is this important to you?")
                placeholder: qsTr("The reason you want to keep going")
                value: wizard.motivation
                onEdited: (text) => wizard.motivation = text
            }
        }
    }

    Component {
        id: startStep
        ColumnLayout {
            spacing: 18
            LabelledField {
                objectName: "currentStageField"
                label: qsTr("Where are you now?")
                placeholder: qsTr("e.g. I can do 15 push-ups and 2 pull-ups")
                value: wizard.currentStage
                onEdited: (text) => wizard.currentStage = text
            }
            LabelledField {
                objectName: "constraintsField"
                label: qsTr("Constraints, equipment, injuries, or fixed commitments")
                placeholder: qsTr("e.g. No gym; sore right knee; weekdays only")
                value: wizard.constraints
                onEdited: (text) => wizard.constraints = text
            }
        }
    }

    Component {
        id: timelineStep
        ColumnLayout {
            spacing: 8
            Text {
                text: qsTr("How many days?")
                color: Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            RowLayout {
                spacing: 12
                Text {
                    objectName: "daysLabel"
                    text: qsTr("%@ days").replace("%@", String(wizard.timelineDays))
                    color: Theme.textPrimary
                    font.pixelSize: 18
                    font.bold: true
                }
                SpinBox {
                    objectName: "daysStepper"
                    from: 1
                    to: 365
                    stepSize: 1
                    editable: false
                    value: wizard.timelineDays
                    onValueModified: wizard.timelineDays = value
                }
            }
            RowLayout {
                Layout.topMargin: 6
                spacing: 12
                Text {
                    text: qsTr("Start date")
                    color: Theme.textPrimary
                    font.pixelSize: 13
                }
                ActionButton {
                    id: startDateButton
                    objectName: "startDateButton"
                    kind: ActionButton.Bordered
                    symbol: "calendar"
                    text: wizard.startDate.toLocaleDateString(Qt.locale(Qt.uiLanguage), Locale.ShortFormat)
                    Keys.onReturnPressed: datePopup.open()
                    Keys.onEnterPressed: datePopup.open()
                    onClicked: datePopup.open()
                    // The calendar takes the keyboard while it is open: the arrows move the
                    // marked day (a week up and down), Page Up and Page Down a month, Return,
                    // Enter or Space choose it, Escape closes the calendar alone; the keyboard
                    // then goes back to the date button.
                    Popup {
                        id: datePopup
                        objectName: "startDatePopup"
                        y: parent.height + 4
                        padding: 10
                        focus: true
                        property int month: wizard.startDate.getMonth()
                        property int year: wizard.startDate.getFullYear()
                        // The day the keyboard is on.
                        property date keyDay: wizard.startDate
                        function sameDay(a, b) {
                            return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth()
                                   && a.getDate() === b.getDate()
                        }
                        function moveKeyDay(days, months) {
                            const next = new Date(keyDay)
                            if (months !== 0) {
                                const day = next.getDate()
                                next.setDate(1)
                                next.setMonth(next.getMonth() + months)
                                const last = new Date(next.getFullYear(), next.getMonth() + 1, 0).getDate()
                                next.setDate(Math.min(day, last))
                            }
                            next.setDate(next.getDate() + days)
                            keyDay = next
                            month = next.getMonth()
                            year = next.getFullYear()
                        }
                        function choose(date) {
                            // The chosen day at the time of day the answer had.
                            const chosen = new Date(wizard.startDate)
                            chosen.setFullYear(date.getFullYear(), date.getMonth(), date.getDate())
                            wizard.startDate = chosen
                            close()
                        }
                        onAboutToShow: {
                            keyDay = wizard.startDate
                            month = wizard.startDate.getMonth()
                            year = wizard.startDate.getFullYear()
                        }
                        onClosed: startDateButton.forceActiveFocus(Qt.TabFocusReason)
                        background: Rectangle {
                            radius: 10
                            color: Theme.elevated
                            border.color: Theme.border
                        }
                        contentItem: ColumnLayout {
                            objectName: "startDateCalendar"
                            spacing: 6
                            focus: true
                            Keys.onPressed: (event) => {
                                switch (event.key) {
                                case Qt.Key_Left: datePopup.moveKeyDay(-1, 0); break
                                case Qt.Key_Right: datePopup.moveKeyDay(1, 0); break
                                case Qt.Key_Up: datePopup.moveKeyDay(-7, 0); break
                                case Qt.Key_Down: datePopup.moveKeyDay(7, 0); break
                                case Qt.Key_PageUp: datePopup.moveKeyDay(0, -1); break
                                case Qt.Key_PageDown: datePopup.moveKeyDay(0, 1); break
                                case Qt.Key_Return:
                                case Qt.Key_Enter:
                                case Qt.Key_Space: datePopup.choose(datePopup.keyDay); break
                                default: return
                                }
                                event.accepted = true
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                ActionButton {
                                    kind: ActionButton.Plain
                                    symbol: "chevron.left"
                                    onClicked: {
                                        if (datePopup.month === 0) { datePopup.month = 11; datePopup.year -= 1 }
                                        else datePopup.month -= 1
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: Qt.locale(Qt.uiLanguage).standaloneMonthName(datePopup.month) + " " + datePopup.year
                                    color: Theme.textPrimary
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                                ActionButton {
                                    kind: ActionButton.Plain
                                    symbol: "chevron.right"
                                    onClicked: {
                                        if (datePopup.month === 11) { datePopup.month = 0; datePopup.year += 1 }
                                        else datePopup.month += 1
                                    }
                                }
                            }
                            DayOfWeekRow {
                                Layout.fillWidth: true
                                delegate: Text {
                                    required property string shortName
                                    text: shortName
                                    horizontalAlignment: Text.AlignHCenter
                                    color: Theme.textTertiary
                                    font.pixelSize: 11
                                }
                            }
                            MonthGrid {
                                objectName: "startDateGrid"
                                Layout.fillWidth: true
                                month: datePopup.month
                                year: datePopup.year
                                delegate: CalendarDay {
                                    keyed: datePopup.sameDay(model.date, datePopup.keyDay)
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    opacity: model.month === datePopup.month ? 1 : 0.35
                                    text: model.day
                                    font.pixelSize: 12
                                    color: model.day === wizard.startDate.getDate()
                                           && model.month === wizard.startDate.getMonth()
                                           && model.year === wizard.startDate.getFullYear() ? Theme.accent : Theme.textPrimary
                                    font.bold: model.today
                                }
                                onClicked: (date) => datePopup.choose(date)
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: commitmentStep
        ColumnLayout {
            spacing: 12
            Text {
                text: qsTr("How much time can you spend each day?")
                color: Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            RowLayout {
                spacing: 12
                Text {
                    objectName: "minutesLabel"
                    text: qsTr("%@ minutes per day").replace("%@", String(wizard.minutesPerDay))
                    color: Theme.textPrimary
                    font.pixelSize: 18
                    font.bold: true
                }
                SpinBox {
                    objectName: "minutesStepper"
                    from: 5
                    to: 720
                    stepSize: 5
                    editable: false
                    value: wizard.minutesPerDay
                    onValueModified: wizard.minutesPerDay = value
                }
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("The planner must keep each day's tasks inside this limit.")
                color: Theme.textSecondary
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
    }

    Component {
        id: reviewStep
        ColumnLayout {
            spacing: 14
            ReviewRow {
                objectName: "reviewGoal"
                label: qsTr("Goal")
                value: wizard.goal
            }
            ReviewRow {
                objectName: "reviewStartingPoint"
                label: qsTr("Starting point")
                value: wizard.currentStage
            }
            ReviewRow {
                objectName: "reviewPlanningStyle"
                label: qsTr("Planning style")
                value: wizard.planMode === "manual" ? qsTr("Manual — built around your own daily plan")
                                                    : qsTr("Automatic — Tav designs every day")
            }
            ReviewRow {
                objectName: "reviewDailyPlan"
                visible: wizard.planMode === "manual"
                label: qsTr("Your daily plan")
                value: wizard.dailyRoutine
            }
            ReviewRow {
                objectName: "reviewPlan"
                label: qsTr("Plan")
                value: qsTr("%@ days · %@ min/day").replace("%@", String(wizard.timelineDays))
                           .replace("%@", String(wizard.minutesPerDay))
                       + " · " + qsTr("exactly %@ daily checklists").replace("%@", String(wizard.timelineDays))
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.border
            }
            WizardSwitch {
                objectName: "appRemindersSwitch"
                text: qsTr("Daily in-app reminders")
                checked: wizard.appReminders
                onToggled: wizard.appReminders = checked
            }
            WizardSwitch {
                objectName: "telegramRemindersSwitch"
                text: qsTr("Also send reminders through Telegram")
                checked: wizard.telegramReminders
                onToggled: wizard.telegramReminders = checked
            }
            RowLayout {
                objectName: "reminderTimePicker"
                enabled: wizard.appReminders || wizard.telegramReminders
                opacity: enabled ? 1 : 0.45
                spacing: 8
                Text {
                    text: qsTr("Reminder time")
                    color: Theme.textPrimary
                    font.pixelSize: 13
                }
                TimeTumbler {
                    objectName: "reminderHourTumbler"
                    model: 24
                    currentIndex: wizard.reminderHour
                    onMoved: (value) => wizard.reminderHour = value
                }
                Text {
                    text: ":"
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    font.bold: true
                }
                TimeTumbler {
                    objectName: "reminderMinuteTumbler"
                    model: 60
                    currentIndex: wizard.reminderMinute
                    onMoved: (value) => wizard.reminderMinute = value
                }
            }
            Note {
                symbol: "chart.bar"
                text: qsTr("Plan scoring stays inside this plan; there is no overall account score.")
            }
            Note {
                objectName: "reviewModelNote"
                symbol: "memorychip"
                text: qsTr("Uses %@ and validates every generated day before saving.")
                          .replace("%@", wizard.viewModel.plannerLabel)
            }
        }
    }

    // ---- Building blocks

    // A card choosing one planning mode: a click or Space on it chooses it.
    component ModeCard: T.AbstractButton {
        id: modeCard
        property string mode
        property string title
        property string subtitle
        property string symbol
        readonly property bool selected: wizard.planMode === mode
        Layout.fillWidth: true
        padding: 13
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        Accessible.role: Accessible.RadioButton
        Accessible.name: title
        Accessible.checked: selected
        onClicked: wizard.planMode = modeCard.mode
        background: Rectangle {
            radius: 12
            color: Theme.elevated
            border.color: modeCard.selected ? Theme.accent : Theme.border
            border.width: modeCard.selected ? 1.6 : 1
            // The change of mode in 0.3 s, with the daily-plan block.
            Behavior on border.color { ColorAnimation { duration: 300; easing.type: Easing.OutCubic } }
        }
        FocusRing {
            shown: modeCard.visualFocus
            cornerRadius: 12
        }
        contentItem: RowLayout {
            spacing: 12
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 28
                name: modeCard.symbol
                color: modeCard.selected ? Theme.accent : Theme.textSecondary
                size: 18
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: modeCard.title
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: modeCard.subtitle
                    color: Theme.textSecondary
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
            Symbol {
                Layout.alignment: Qt.AlignTop
                name: modeCard.selected ? "checkmark.circle.fill" : "circle"
                color: modeCard.selected ? Theme.accent : Theme.textTertiary
                size: 16
            }
        }
    }

    // One day of the start-date calendar; `keyed` rings the day the keyboard is on.
    component CalendarDay: Text {
        id: calendarDay
        required property var model
        property bool keyed: false
        FocusRing {
            objectName: "keyDayRing"
            shown: calendarDay.keyed
            margin: 0
            cornerRadius: 4
        }
    }

    // A text field that grows with its text between `minimumLines` and `maximumLines`.
    component AnswerField: Rectangle {
        id: answerField
        property string placeholder
        property string value
        property int minimumLines: 2
        property int maximumLines: 4
        signal edited(string text)
        readonly property real lineHeight: fieldMetrics.height
        implicitHeight: Math.min(Math.max(area.contentHeight, hint.visible ? hint.implicitHeight : 0,
                                          minimumLines * lineHeight),
                                 maximumLines * lineHeight) + 22
        radius: 10
        color: Theme.input
        FontMetrics {
            id: fieldMetrics
            font.pixelSize: 13
        }
        Flickable {
            id: flick
            x: 11
            y: 11
            width: parent.width - 22
            height: parent.height - 22
            contentWidth: width
            contentHeight: area.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextArea.flickable: TextArea {
                id: area
                objectName: "answerText"
                padding: 0
                background: null
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: Theme.textPrimary
                text: answerField.value
                onTextChanged: if (text !== answerField.value) answerField.edited(text)
                // Tab (with or without Ctrl) moves on instead of typing a tab; Return and Enter
                // press the step's main button, Shift with either starts a new line.
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                        const next = area.nextItemInFocusChain(forward)
                        if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (event.modifiers & Qt.ShiftModifier) {
                            if (area.selectedText.length > 0) area.remove(area.selectionStart, area.selectionEnd)
                            area.insert(area.cursorPosition, "\n")
                        } else {
                            wizard.advanceByKey()
                        }
                        event.accepted = true
                    }
                }
                // The placeholder wraps like the text (the control's own stays on one line).
                Text {
                    id: hint
                    objectName: "answerPlaceholder"
                    width: parent.width
                    visible: area.length === 0 && area.preeditText.length === 0
                    text: answerField.placeholder
                    color: Theme.textTertiary
                    font: area.font
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // A label over an answer field.
    component LabelledField: ColumnLayout {
        id: labelled
        property string label
        property string placeholder
        property string value
        signal edited(string text)
        Layout.fillWidth: true
        spacing: 7
        Text {
            Layout.fillWidth: true
            text: labelled.label
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        AnswerField {
            Layout.fillWidth: true
            placeholder: labelled.placeholder
            value: labelled.value
            onEdited: (text) => labelled.edited(text)
        }
    }

    // A review row: the label in capitals over the value as typed ("—" when empty).
    component ReviewRow: ColumnLayout {
        id: reviewRow
        property string label
        property string value
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: reviewRow.label.toUpperCase()
            color: Theme.textTertiary
            font.pixelSize: 9
            font.bold: true
        }
        Text {
            objectName: "reviewValue"
            Layout.fillWidth: true
            text: reviewRow.value.length > 0 ? reviewRow.value : "—"
            color: Theme.textPrimary
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }

    component WizardSwitch: Switch {
        id: wizardSwitch
        Layout.fillWidth: true
        contentItem: Text {
            leftPadding: wizardSwitch.indicator.width + 8
            text: wizardSwitch.text
            color: Theme.textPrimary
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Two digits on a wheel; `moved` reports the value the user turned to.
    component TimeTumbler: Tumbler {
        id: tumbler
        signal moved(int value)
        implicitWidth: 44
        implicitHeight: 90
        visibleItemCount: 3
        property bool ready: false
        // Only the user's turns are answers, not the wheel settling on its first value.
        onCurrentIndexChanged: if (ready) moved(currentIndex)
        Component.onCompleted: ready = true
        FocusRing {
            shown: tumbler.visualFocus
        }
        delegate: Text {
            required property int index
            text: index < 10 ? "0" + index : String(index)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.textPrimary
            opacity: 1.0 - Math.abs(Tumbler.displacement) / (tumbler.visibleItemCount / 2)
            font.pixelSize: 15
        }
    }

    component Note: RowLayout {
        id: note
        property string symbol
        property string text
        Layout.fillWidth: true
        spacing: 6
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: note.symbol
            color: Theme.textSecondary
            size: 12
        }
        Text {
            objectName: "noteText"
            Layout.fillWidth: true
            text: note.text
            color: Theme.textSecondary
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
