import QtQuick
import Zorvy.Ui

// Message rows, a work log and a file card with properties the tests set.
Item {
    id: root
    width: 700
    height: 900

    property alias assistantText: assistant.text
    property alias assistantReasoning: assistant.reasoning
    property alias cardPath: card.path
    property alias steps: steps

    ListModel {
        id: steps
    }
    function addStep(title: string, detail: string, state: string) {
        steps.append({ activityId: title, title: title, detail: detail, state: state })
    }

    Column {
        width: parent.width
        spacing: 10

        MessageRow {
            id: assistant
            objectName: "assistantRow"
            width: parent.width
            messageId: "A"
            role: "assistant"
            text: ""
            reasoning: ""
        }
        WorkLog {
            objectName: "workLog"
            width: parent.width
            activities: steps
        }
        FileArtifactCard {
            id: card
            objectName: "fileCard"
            width: 520
            path: ""
        }
    }
}
