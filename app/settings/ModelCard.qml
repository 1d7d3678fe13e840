import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// One model tier's card on the Models page: icon, name and tagline; "Recommended"; the
// orange requirement line when this computer has too little memory; the description; the
// size, memory and storage rows; the source link of the starter tiers; and the action area
// at the bottom. At least 250 high; the recommended tier's outline is the accent at 60 %,
// 1.5 wide. Names, taglines and labels of the catalogue are shown as plain text.
//   entry: the catalogue row (id, spec, installed, isInstalled)
//   viewModel: the one view model
Rectangle {
    id: card

    required property var entry
    required property ChatViewModel viewModel

    readonly property var spec: entry.spec
    // Re-read whenever the catalogue changes (the memory of the computer does not).
    readonly property bool compatible: viewModel.isModelCompatible(spec.id)

    objectName: "modelCard_" + spec.id
    implicitHeight: Math.max(250, content.implicitHeight + 4 + action.height + 32)
    height: implicitHeight
    radius: 14
    color: Theme.elevated
    border.width: spec.recommended ? 1.5 : 1
    border.color: spec.recommended ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 11

        Row {
            width: parent.width
            spacing: 10
            Text {
                id: icon
                text: card.spec.icon
                textFormat: Text.PlainText
                font.pixelSize: 24
            }
            Column {
                width: parent.width - icon.width - 10
                spacing: 2
                Text {
                    objectName: "modelBrand"
                    width: parent.width
                    text: card.spec.brand
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    text: card.spec.tagline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
        }

        Row {
            objectName: "recommendedLine"
            visible: card.spec.recommended
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "star.fill"
                size: 11
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Recommended")
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.accent
            }
        }

        Row {
            objectName: "incompatibleLine"
            visible: !card.compatible
            width: parent.width
            spacing: 5
            Symbol {
                id: warning
                y: 1
                name: "exclamationmark.triangle.fill"
                size: 11
                color: SystemColors.orange
            }
            Text {
                objectName: "incompatibleText"
                width: parent.width - warning.width - 5
                text: qsTr("Requires %@ — not compatible with this computer")
                      .replace("%@", ShownNumbers.memoryRequirement(card.spec.minMemoryGB, card.viewModel.language))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: SystemColors.orange
            }
        }

        Text {
            width: parent.width
            text: qsTr(card.spec.blurb)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }

        SettingsDivider {}

        ModelSpecRow {
            symbol: "cpu"
            label: qsTr("Size")
            value: card.spec.paramLabel
        }
        ModelSpecRow {
            symbol: "memorychip"
            label: qsTr("Memory")
            value: ShownNumbers.memoryRequirement(card.spec.minMemoryGB, card.viewModel.language)
        }
        ModelSpecRow {
            objectName: "storageRow"
            symbol: "internaldrive"
            label: qsTr("Storage")
            // The space the model takes on disk, not the space free there.
            value: qsTr("%@ needed").replace("%@", ShownNumbers.gigabytes(card.spec.minStorageGB, 0, card.viewModel.language))
        }

        Item {
            objectName: "sourceLink"
            visible: !!card.spec.upstreamURL && !!card.spec.licenseLabel
            width: linkRow.implicitWidth
            height: visible ? linkRow.implicitHeight : 0
            Row {
                id: linkRow
                spacing: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "link"
                    size: 10.5
                    color: Theme.accent
                }
                Text {
                    objectName: "sourceLinkText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Qwen · MLX Community · " + (card.spec.licenseLabel || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.accent
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: WindowActions.openWebPage(card.spec.upstreamURL)
            }
        }
    }

    ModelCardAction {
        id: action
        objectName: "cardAction"
        x: 16
        width: card.width - 32
        y: card.height - 16 - height
        entry: card.entry
        viewModel: card.viewModel
        compatible: card.compatible
    }
}
