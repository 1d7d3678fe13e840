import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.Onboarding

// The first-run chooser of a local model for a signed-in user without one: the computer's
// memory, one card per starter tier it can run (the recommended one marked), the install
// progress the view model publishes and the privacy note. Keeps no state of its own.
Rectangle {
    id: root
    objectName: "modelOnboardingView"

    required property var viewModel
    readonly property var cards: OnboardingText.modelChoiceCards(viewModel)
    readonly property bool showsProgress: OnboardingText.showsInstallProgress(viewModel.isInstallingModel,
                                                                              viewModel.modelInstallStatus)

    color: Theme.chat

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, stack.implicitHeight + 80)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: Controls.ScrollBar {}

        ColumnLayout {
            id: stack
            x: (scroller.width - width) / 2
            y: Math.max(40, (scroller.height - implicitHeight) / 2)
            width: Math.min(760, scroller.width) - 80
            spacing: 24

            BrandLogo {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 44
                Layout.preferredWidth: 151
                color: Theme.textPrimary
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Choose your local AI model")
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "memoryHeading"
                    Layout.fillWidth: true
                    text: OnboardingText.memoryHeading(root.viewModel.memoryLabel)
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            RowLayout {
                objectName: "modelChoices"
                Layout.fillWidth: true
                spacing: 14
                visible: root.cards.length > 0

                Repeater {
                    model: root.cards

                    delegate: ModelChoiceCard {
                        required property var modelData

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        card: modelData
                        downloadEnabled: !root.viewModel.isInstallingModel
                        onDownload: root.viewModel.downloadModel(modelData.id)
                    }
                }
            }

            ColumnLayout {
                objectName: "installProgress"
                Layout.alignment: Qt.AlignHCenter
                // A nested layout fills its row unless told otherwise: at most 520 wide.
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(520, stack.width)
                Layout.maximumWidth: 520
                visible: root.showsProgress
                spacing: 8

                Controls.ProgressBar {
                    objectName: "installBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: root.viewModel.modelInstallProgress
                    palette.dark: Theme.accent
                    palette.midlight: Theme.border
                }
                Text {
                    objectName: "installStatus"
                    Layout.fillWidth: true
                    text: root.viewModel.modelInstallStatus
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(560, stack.width)
                spacing: 6

                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "lock.shield.fill"
                    size: 12
                    color: Theme.textTertiary
                }
                Text {
                    objectName: "privacyNote"
                    Layout.fillWidth: true
                    text: OnboardingText.modelPrivacyNote()
                    font.pixelSize: 12
                    color: Theme.textTertiary
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
