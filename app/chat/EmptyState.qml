import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel

// A chat without messages: the logo, "What can I help with?" and the six starters, each of
// which only fills the draft.
Column {
    id: empty

    required property ChatViewModel viewModel
    required property ContentViewState viewState

    spacing: 22

    BrandLogo {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 72
        height: 72
        color: Theme.textPrimary
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("What can I help with?")
        color: Theme.textPrimary
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
    Grid {
        id: grid
        readonly property real available: Math.min(520, empty.width)
        anchors.horizontalCenter: parent.horizontalCenter
        columns: Math.max(1, Math.floor((available + 10) / (210 + 10)))
        spacing: 10
        readonly property real cellWidth: (available - (columns - 1) * 10) / columns

        Repeater {
            // Built anew when the language changes.
            model: empty.viewModel.language !== "" ? empty.viewState.starters() : []
            delegate: Rectangle {
                id: starter
                required property var modelData
                objectName: "starter:" + modelData.title
                width: grid.cellWidth
                height: label.implicitHeight + 24
                radius: 12
                color: Theme.input
                border.color: Theme.border
                border.width: 1
                opacity: tap.pressed ? 0.7 : 1
                Row {
                    id: label
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 16
                        name: starter.modelData.symbol
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: starter.width - 28 - 28
                        elide: Text.ElideRight
                        text: starter.modelData.title
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
                TapHandler {
                    id: tap
                    onTapped: empty.viewModel.draft = starter.modelData.prompt
                }
            }
        }
    }
}
