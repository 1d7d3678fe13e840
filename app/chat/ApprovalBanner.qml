import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// A mutating action waiting for the user: its title (orange shield when it deletes or
// overwrites), summary, editable fields in key order, then every other argument read-only
// (so nothing runs unseen; long values scroll), then "Approve and run" / "Cancel".
Rectangle {
    id: banner

    required property ChatViewModel viewModel
    required property ContentViewState viewState
    readonly property var request: viewModel.pendingActionApproval
    readonly property bool destructive: request ? request.destructive : false

    objectName: "approvalBanner"
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: Theme.elevated

    Column {
        id: column
        x: 10
        y: 10
        width: banner.width - 20
        spacing: 9

        Row {
            spacing: 6
            Symbol {
                objectName: "approvalSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: banner.destructive ? "exclamationmark.shield.fill" : "checkmark.shield.fill"
                size: 14
                color: banner.destructive ? "#ff9500" : Theme.textPrimary
            }
            Text {
                objectName: "approvalTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: banner.request ? banner.request.title : ""
                color: banner.destructive ? "#ff9500" : Theme.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Text {
            width: column.width
            wrapMode: Text.Wrap
            text: banner.request ? qsTr(banner.request.summary) : ""
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Repeater {
            model: banner.viewState.fieldKeys
            delegate: Column {
                id: editor
                required property string modelData
                readonly property int maxLines: banner.viewState.fieldMaximumLines(modelData)
                readonly property int minLines: banner.viewState.fieldMinimumLines(modelData)
                objectName: "field:" + modelData
                width: column.width
                spacing: 3
                Text {
                    objectName: "caption"
                    text: banner.viewState.fieldCaption(editor.modelData)
                    color: Theme.textTertiary
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
                // The rounded-border field: its frame stays while the text scrolls inside. The
                // text wraps, so there is no horizontal bar, and a click anywhere in the frame
                // (its padding too) puts the typing there.
                ScrollView {
                    objectName: "inputFrame"
                    width: editor.width
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    background: Rectangle {
                        radius: 6
                        color: Theme.chat
                        border.width: 1
                        border.color: Theme.textTertiary
                    }
                    height: Math.max(metrics.lineSpacing * editor.minLines,
                                     Math.min(input.contentHeight, metrics.lineSpacing * editor.maxLines))
                            + input.topPadding + input.bottomPadding
                    TextArea {
                        id: input
                        objectName: "input"
                        wrapMode: TextEdit.Wrap
                        placeholderText: banner.viewState.fieldPlaceholder(editor.modelData)
                        color: Theme.textPrimary
                        font.pixelSize: 12
                        leftPadding: 7
                        rightPadding: 7
                        topPadding: 5
                        bottomPadding: 5
                        // Filled once: the editor is made anew for each action, and a binding
                        // back to the fields would loop through every edit.
                        Component.onCompleted: text = banner.viewModel.pendingActionFields[editor.modelData] || ""
                        onTextChanged: banner.viewState.setField(editor.modelData, text)
                    }
                }
                FontMetrics {
                    id: metrics
                    font.pixelSize: 12
                }
            }
        }
        Repeater {
            model: banner.viewState.readOnlyFieldKeys
            delegate: Column {
                id: shown
                required property string modelData
                objectName: "readOnly:" + modelData
                width: column.width
                spacing: 3
                Text {
                    objectName: "caption"
                    text: banner.viewState.fieldCaption(shown.modelData)
                    color: Theme.textTertiary
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
                // Shown as it will run: selectable, not editable, at most eight lines before
                // it scrolls.
                ScrollView {
                    objectName: "valueFrame"
                    width: shown.width
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    background: Rectangle {
                        radius: 6
                        color: Theme.input
                        border.width: 1
                        border.color: Theme.border
                    }
                    height: Math.min(value.contentHeight, valueMetrics.lineSpacing * 8)
                            + value.topPadding + value.bottomPadding
                    TextArea {
                        id: value
                        objectName: "value"
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        text: banner.viewState.readOnlyFieldValue(shown.modelData)
                        color: Theme.textPrimary
                        font.pixelSize: 12
                        leftPadding: 7
                        rightPadding: 7
                        topPadding: 5
                        bottomPadding: 5
                    }
                }
                FontMetrics {
                    id: valueMetrics
                    font.pixelSize: 12
                }
            }
        }
        Row {
            spacing: 8
            Button {
                objectName: "approveButton"
                text: qsTr("Approve and run")
                highlighted: true
                palette.dark: Theme.accent
                onClicked: banner.viewModel.answerActionApproval(true)
            }
            Button {
                objectName: "cancelApprovalButton"
                text: qsTr("Cancel")
                palette.buttonText: "#d70015"
                onClicked: banner.viewModel.answerActionApproval(false)
            }
        }
    }
}
