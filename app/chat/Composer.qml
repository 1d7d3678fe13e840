import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Chat

// The bottom of the chat column: the attached images, the card with the approval and
// folder banners, the message field and the button row, and the note that everything runs
// on this computer.
Column {
    id: composer

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    readonly property bool canSend: composer.viewState.canSend(viewModel.draft)
    readonly property bool sendActive: canSend || viewModel.isGenerating
    readonly property real cardWidth: Math.min(760, width - 40)

    objectName: "composer"
    topPadding: 6
    bottomPadding: 12
    spacing: 8

    // The message field takes the keyboard when the chat is shown and after a new chat,
    // unless one of the chat dialogs or the settings window has it.
    function takeKeyboard() {
        const shown = target => target !== null && target !== undefined
        const state = composer.viewState
        const dialogOpen = shown(state.renameTarget) || shown(state.deleteTarget) || shown(state.clearTarget)
        if (!dialogOpen && !composer.viewModel.isSettingsPresented) field.forceActiveFocus()
    }
    Component.onCompleted: takeKeyboard()
    Connections {
        target: composer.viewModel
        function onNewChatStarted() { composer.takeKeyboard() }
    }

    // ---- Attached images
    Flickable {
        objectName: "imageStrip"
        visible: composer.viewModel.selectedImages.count > 0
        x: (composer.width - composer.cardWidth) / 2
        width: composer.cardWidth
        height: 52
        contentWidth: thumbs.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: thumbs
            spacing: 8
            Repeater {
                model: composer.viewModel.selectedImages
                delegate: Rectangle {
                    id: thumb
                    required property var model
                    width: 66
                    height: 52
                    radius: 8
                    color: Theme.hover
                    // The picture comes with its corners rounded like the placeholder's.
                    Image {
                        objectName: "thumbnailImage"
                        anchors.fill: parent
                        source: "image://zorvy/thumbnail/8/66x52/" + encodeURIComponent(thumb.model.path)
                        asynchronous: true
                        sourceSize.width: 66 * Screen.devicePixelRatio
                        sourceSize.height: 52 * Screen.devicePixelRatio
                    }
                    AbstractButton {
                        objectName: "removeImage"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 2
                        width: 16
                        height: 16
                        onClicked: composer.viewModel.removeSelectedImage(thumb.model.path)
                        background: Rectangle {
                            radius: 8
                            color: Qt.rgba(0, 0, 0, 0.55)
                        }
                        contentItem: Symbol {
                            name: "xmark.circle.fill"
                            size: 16
                            color: "white"
                        }
                    }
                }
            }
        }
    }

    // ---- The card
    Rectangle {
        x: (composer.width - composer.cardWidth) / 2
        width: composer.cardWidth
        height: card.implicitHeight + 22
        radius: 26
        color: Theme.input
        border.color: Theme.border
        border.width: 1

        Column {
            id: card
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10

            ApprovalBanner {
                visible: composer.viewModel.pendingActionApproval !== null && composer.viewModel.pendingActionApproval !== undefined
                width: card.width
                viewModel: composer.viewModel
                viewState: composer.viewState
            }
            PermissionBanner {
                visible: composer.viewModel.pendingPermission !== null && composer.viewModel.pendingPermission !== undefined
                width: card.width
                viewModel: composer.viewModel
            }

            ScrollView {
                width: card.width
                height: Math.min(field.implicitHeight, fieldMetrics.lineSpacing * 8 + field.topPadding + field.bottomPadding)
                TextArea {
                    id: field
                    objectName: "draftField"
                    leftPadding: 4
                    rightPadding: 4
                    placeholderText: qsTr("Ask anything")
                    placeholderTextColor: Theme.textTertiary
                    color: Theme.textPrimary
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
                    background: null
                    text: composer.viewModel.draft
                    onTextChanged: if (text !== composer.viewModel.draft) composer.viewModel.draft = text
                    // Return sends; Shift+Return breaks the line.
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) event.accepted = false
                        else composer.viewModel.send()
                    }
                    Keys.onEnterPressed: event => composer.viewModel.send()
                    // Tab and Shift+Tab move to the next or previous control instead of typing
                    // a tab, so the keyboard can always leave the draft.
                    Keys.onTabPressed: event => field.moveFocus(true)
                    Keys.onBacktabPressed: event => field.moveFocus(false)
                    function moveFocus(forward: bool) {
                        const next = field.nextItemInFocusChain(forward)
                        if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    }
                }
                FontMetrics {
                    id: fieldMetrics
                    font.pixelSize: 15
                }
            }

            Item {
                width: card.width
                height: 32
                // Hovered even while the button is disabled, so the reason for that shows.
                Item {
                    width: 30
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    HoverHandler {
                        id: attachHover
                    }
                    ToolTip {
                        objectName: "attachTip"
                        parent: attachButton
                        visible: attachHover.hovered
                        text: composer.viewModel.modelReadsImages ? qsTr("Attach images")
                                                                  : qsTr("This model cannot read images.")
                    }
                    AbstractButton {
                        id: attachButton
                        objectName: "attachButton"
                        anchors.fill: parent
                        enabled: !composer.viewModel.isGenerating && composer.viewModel.modelReadsImages
                        opacity: enabled ? 1 : 0.4
                        Accessible.name: qsTr("Attach images")
                        Accessible.description: composer.viewModel.modelReadsImages ? "" : qsTr("This model cannot read images.")
                        onClicked: composer.viewModel.chooseImages()
                        Keys.onReturnPressed: if (enabled) clicked()
                        Keys.onEnterPressed: if (enabled) clicked()
                        background: Rectangle {
                            radius: 15
                            color: Theme.hover
                        }
                        FocusRing {
                            shown: attachButton.visualFocus
                            cornerRadius: 15
                        }
                        contentItem: Item {
                            Symbol {
                                anchors.centerIn: parent
                                name: "plus"
                                size: 16
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
                Text {
                    objectName: "modelName"
                    visible: composer.viewModel.selectedModel !== null && composer.viewModel.selectedModel !== undefined
                    x: 30 + 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: visible ? composer.viewModel.selectedModel.brandName : ""
                    color: Theme.textTertiary
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                AbstractButton {
                    id: sendButton
                    objectName: "sendButton"
                    readonly property string symbol: composer.viewModel.isGenerating ? "stop.fill" : "arrow.up"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    enabled: composer.sendActive
                    onClicked: composer.viewModel.isGenerating ? composer.viewModel.stop() : composer.viewModel.send()
                    // Return and Enter press it like Space once the keyboard is on it.
                    Keys.onReturnPressed: if (enabled) clicked()
                    Keys.onEnterPressed: if (enabled) clicked()
                    background: Rectangle {
                        radius: 16
                        color: composer.sendActive ? Theme.textPrimary
                               : Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.18)
                    }
                    FocusRing {
                        shown: sendButton.visualFocus
                        cornerRadius: 16
                    }
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: sendButton.symbol
                            size: 15
                            color: composer.sendActive ? Theme.chat : Theme.textTertiary
                        }
                    }
                }
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Zorvy AI runs entirely on this computer.")
        color: Theme.textTertiary
        font.pixelSize: 11
    }
}
