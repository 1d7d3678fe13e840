import QtQuick
import QtQuick.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The open chat's messages, then the work log and the thinking row, then the end anchor,
// in a lazy list at most 760 wide. A new message always scrolls to the end; a growing
// answer and new work-log steps only while the view is at the end.
ListView {
    id: transcript

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    readonly property real columnWidth: Math.min(760, width - 40)
    readonly property bool thinking: viewState.showsThinkingRow

    objectName: "transcript"
    clip: true
    spacing: 22
    topMargin: 22
    bottomMargin: 22
    boundsBehavior: Flickable.StopAtBounds
    // No current row: the view moves only by the reader and by the rules below.
    currentIndex: -1
    highlightFollowsCurrentItem: false
    ScrollBar.vertical: ScrollBar {
        // Dragging the bar is the reader's own scrolling, like a wheel or a flick.
        onPressedChanged: if (pressed) scroller.stop()
    }
    // Assigned once: the list object never changes, and re-assigning it on every change
    // notification would rebuild the rows.
    Component.onCompleted: model = viewModel.messages

    delegate: Item {
        id: rowItem
        required property var model
        required property int index
        readonly property int rowIndex: index

        objectName: "message:" + model.id
        width: transcript.width
        height: messageRow.implicitHeight

        MessageRow {
            id: messageRow
            x: (transcript.width - transcript.columnWidth) / 2
            width: transcript.columnWidth
            messageId: rowItem.model.id
            role: rowItem.model.role
            text: rowItem.model.text
            reasoning: rowItem.model.reasoning
            imagePaths: rowItem.model.imagePaths
            filePaths: rowItem.model.filePaths
            onSaveAs: path => transcript.viewModel.saveFileAs(path)
            onReveal: path => transcript.viewModel.revealFile(path)
        }
    }

    footer: Column {
        width: transcript.width
        topPadding: transcript.count > 0 ? 22 : 0
        spacing: 22
        WorkLog {
            objectName: "workLog"
            visible: transcript.viewModel.activities.count > 0
            x: (transcript.width - transcript.columnWidth) / 2
            width: transcript.columnWidth
            activities: transcript.viewModel.activities
            working: transcript.viewModel.isGenerating
        }
        Row {
            objectName: "thinkingRow"
            visible: transcript.thinking
            x: (transcript.width - transcript.columnWidth) / 2
            spacing: 10
            AssistantAvatar { anchors.verticalCenter: parent.verticalCenter }
            TypingDots { anchors.verticalCenter: parent.verticalCenter }
        }
        Item {
            objectName: "bottomAnchor"
            width: 1
            height: 1
        }
    }

    // ---- The row at the bottom edge, and automatic scrolling
    function updateBottomVisible() {
        // While the view eases to the end it counts as there.
        if (easeToEnd.running) return
        const bottom = contentY + height - 1
        if (atYEnd || contentY + height >= originY + contentHeight - 2) {
            viewState.bottomVisibleID = "bottom"
            return
        }
        // The row at the bottom edge, or the one just above it when the edge falls in the
        // space between two rows.
        let item = null
        for (let y = bottom; y >= bottom - spacing - 1 && !item; y -= 4) item = itemAt(width / 2, y)
        if (!item || !item.objectName.startsWith("message:")) {
            viewState.bottomVisibleID = ""
            return
        }
        // A reader inside the last message (a long answer still streaming) has scrolled up
        // from its end: the row that counts is the one before it, so the answer's growth does
        // not pull the view down while it is read.
        const last = viewModel.messages.count - 1
        if (item.rowIndex === last && last > 0 && item.y + item.height > bottom + 4) {
            viewState.bottomVisibleID = viewModel.messages.get(last - 1).id
            return
        }
        viewState.bottomVisibleID = item.objectName.substring(8)
    }
    // Scrolls once the rows have been laid out for the change that asked.
    function scrollToBottom() {
        scroller.passes = 0
        scroller.restart()
    }
    Timer {
        id: scroller
        // Rows built on the way change the estimate of the content's height: a few passes
        // until the end is really in view. The way there eases out over 0.2 s.
        property int passes: 0
        interval: 0
        onTriggered: {
            passes += 1
            // The end anchor is (or is about to be) in view, whatever the estimate of the
            // unbuilt rows says.
            transcript.viewState.bottomVisibleID = "bottom"
            if (easeToEnd.running) return  // it follows the end as the rows grow
            transcript.forceLayout()  // the rows of the change that asked, so the end is where they end
            const from = transcript.contentY
            if (Math.abs(easeToEnd.end() - from) < 1) {
                transcript.positionViewAtEnd()
                if (!transcript.atYEnd && passes < 4) restart()
                return
            }
            easeToEnd.from = from
            easeToEnd.elapsed = 0
            easeToEnd.start()
        }
    }
    // An ease-out (quadratic) of 0.2 s from where the view was to the end of the content,
    // which is taken afresh on every frame, so rows laid out meanwhile move the goal with them.
    FrameAnimation {
        id: easeToEnd
        objectName: "easeToEnd"
        readonly property int duration: 200
        property real from: 0
        property real elapsed: 0
        function end() {
            return Math.max(transcript.originY, transcript.originY + transcript.contentHeight - transcript.height)
        }
        onTriggered: {
            elapsed += frameTime * 1000
            const t = Math.min(1, elapsed / duration)
            if (t < 1) {
                transcript.contentY = from + (end() - from) * (1 - (1 - t) * (1 - t))
                return
            }
            stop()
            transcript.positionViewAtEnd()
            if (!transcript.atYEnd && scroller.passes < 4) scroller.restart()
            else transcript.updateBottomVisible()
        }
    }
    // The reader's own scrolling (wheel, drag, flick) ends any automatic scrolling still
    // under way, so the view is never pulled back to the end once the reader moved it.
    onMovementStarted: {
        scroller.stop()
        easeToEnd.stop()
    }
    onContentYChanged: updateBottomVisible()
    // Rows are laid out after the change that grew them: a view that was at the end when the
    // content grew goes on to the new end.
    onContentHeightChanged: if (viewState.bottomVisibleID === "bottom" && !moving) scrollToBottom()
    onHeightChanged: updateBottomVisible()

    Connections {
        target: transcript.viewModel.messages
        // Another message count (a new message, another chat): always to the end.
        function onCountChanged() { transcript.scrollToBottom() }
        // The last message grew: to the end only while the view is there.
        function onDataChanged(topLeft: var) {
            if (topLeft.row === transcript.count - 1 && transcript.viewState.isAtBottom()) transcript.scrollToBottom()
        }
    }
    Connections {
        target: transcript.viewModel.activities
        function onCountChanged() {
            if (transcript.viewState.isAtBottom()) transcript.scrollToBottom()
        }
    }
}
