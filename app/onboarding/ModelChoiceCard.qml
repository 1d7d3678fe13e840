import QtQuick
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.Onboarding

// One starter tier of the first-model chooser: icon and badge, name, description, memory
// and disk needs, the upstream page, and the download button at the foot. `card` is one
// entry of OnboardingText.modelChoiceCards.
Rectangle {
    id: cardView

    required property var card
    property bool downloadEnabled: true

    signal download()

    objectName: "modelCard_" + card.id
    implicitWidth: 200
    implicitHeight: Math.max(285, rows.implicitHeight + 36)
    radius: 16
    color: Theme.elevated
    border.width: card.recommended ? 1.5 : 1
    border.color: card.recommended ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7) : Theme.border

    ColumnLayout {
        id: rows
        x: 18
        y: 18
        width: parent.width - 36
        height: parent.height - 36
        spacing: 13

        RowLayout {
            Layout.fillWidth: true

            // One line height for every icon: the emoji font and its fallbacks measure their
            // glyphs differently, and the rows below must start at the same place on each card.
            Text {
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: 36
                verticalAlignment: Text.AlignVCenter
                text: cardView.card.icon
                font.pixelSize: 30
                font.family: "Noto Color Emoji"
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "recommendedBadge"
                Layout.alignment: Qt.AlignTop
                visible: cardView.card.recommended
                implicitWidth: badgeText.implicitWidth + 14
                implicitHeight: badgeText.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: qsTr("Recommended")
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Theme.accent
                }
            }
        }
        Text {
            objectName: "cardTitle"
            Layout.fillWidth: true
            text: cardView.card.title
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "cardDescription"
            Layout.fillWidth: true
            text: cardView.card.description
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        RequirementLine {
            objectName: "memoryRequirement"
            Layout.fillWidth: true
            text: cardView.card.memoryRequirement
            symbol: "memorychip"
        }
        RequirementLine {
            objectName: "downloadRequirement"
            Layout.fillWidth: true
            text: cardView.card.downloadRequirement
            symbol: "internaldrive"
        }
        ActionButton {
            objectName: "licenceLink"
            visible: cardView.card.linkURL !== ""
            kind: ActionButton.Plain
            fontSize: 11
            tint: Theme.dark ? "#419cff" : "#0068da"
            symbol: "link"
            text: cardView.card.linkLabel
            onClicked: WindowActions.openLink(cardView.card.linkURL)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 2
        }
        ActionButton {
            objectName: "downloadButton"
            Layout.fillWidth: true
            large: true
            symbol: "arrow.down.circle.fill"
            text: cardView.card.buttonText
            enabled: cardView.downloadEnabled
            onClicked: cardView.download()
        }
    }
}
