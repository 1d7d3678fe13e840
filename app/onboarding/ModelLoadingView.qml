import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Zorvy.Controls
import Zorvy.Onboarding

// Covers the main window while the selected model is not ready: the start or switch of a
// model with its unload and load rows, the wait before loading starts, the screen for a
// computer without models, or the failure with a retry. Draws nothing for a ready model;
// the host removes it then. Changes nothing but through its two buttons.
Rectangle {
    id: root
    objectName: "modelLoadingView"

    required property var viewModel
    readonly property var screen: OnboardingText.loadingScreen(viewModel.modelLoadState, viewModel.models.count)

    color: Theme.chat

    // The window under the overlay takes no pointer while it covers a model that is not
    // ready: no click, wheel or hover (a tip left up over a covered button). Once the model
    // is ready the overlay fades out and lets the pointer through.
    readonly property bool covering: !viewModel.isModelReady
    MouseArea {
        anchors.fill: parent
        enabled: root.covering
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }
    HoverHandler {
        enabled: root.covering
        blocking: true
    }

    ColumnLayout {
        id: front
        anchors.centerIn: parent
        width: Math.min(440, root.width) - 80
        spacing: 26
        visible: root.screen.kind !== "ready"

        BrandLogo {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 44
            Layout.preferredWidth: 151
            color: Theme.textPrimary
        }

        // switching: the title, one row per model taking part, the note.
        ColumnLayout {
            objectName: "switchingScreen"
            Layout.fillWidth: true
            visible: root.screen.kind === "switching"
            spacing: 20

            Text {
                objectName: "switchingTitle"
                Layout.alignment: Qt.AlignHCenter
                text: root.screen.title ?? ""
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12

                Repeater {
                    model: root.screen.rows ?? []

                    delegate: Rectangle {
                        id: phaseRow
                        objectName: "phaseRow"

                        required property var modelData
                        readonly property bool waiting: modelData.phase === "waiting"

                        Layout.fillWidth: true
                        implicitHeight: rowContent.implicitHeight + 24
                        radius: 12
                        color: Theme.elevated
                        opacity: modelData.opacity

                        RowLayout {
                            id: rowContent
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 13

                            Item {
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 16
                                Symbol {
                                    anchors.centerIn: parent
                                    name: "cpu"
                                    size: 16
                                    color: phaseRow.waiting ? Theme.textTertiary : Theme.accent
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 5

                                // The name, the tagline's chip, a space and the row title on one
                                // line; when they do not fit, the chip goes under the name, whole.
                                // Only the name gives way (elided), so the title stays whole.
                                GridLayout {
                                    id: heading
                                    objectName: "rowHeading"
                                    readonly property bool oneLine: rowLabel.implicitWidth + chip.implicitWidth
                                                                    + rowTitle.implicitWidth + 3 * columnSpacing <= width
                                    Layout.fillWidth: true
                                    columnSpacing: 8
                                    rowSpacing: 5

                                    Text {
                                        id: rowLabel
                                        objectName: "rowLabel"
                                        Layout.row: 0
                                        Layout.column: 0
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: implicitWidth
                                        Layout.minimumWidth: Math.min(implicitWidth, 100)
                                        elide: Text.ElideRight
                                        text: phaseRow.modelData.label
                                        font.pixelSize: 14
                                        font.weight: Font.Medium
                                        color: phaseRow.waiting ? Theme.textTertiary : Theme.textPrimary
                                    }
                                    Rectangle {
                                        id: chip
                                        objectName: "rowChip"
                                        Layout.row: heading.oneLine ? 0 : 1
                                        Layout.column: heading.oneLine ? 1 : 0
                                        Layout.columnSpan: heading.oneLine ? 1 : 4
                                        Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                                        Layout.minimumWidth: implicitWidth
                                        implicitWidth: chipText.implicitWidth + 10
                                        implicitHeight: chipText.implicitHeight + 2
                                        radius: height / 2
                                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                        Text {
                                            id: chipText
                                            objectName: "rowTagline"
                                            anchors.centerIn: parent
                                            text: phaseRow.modelData.tagline
                                            font.pixelSize: 10
                                            font.weight: Font.DemiBold
                                            color: Theme.accent
                                        }
                                    }
                                    Item {
                                        Layout.row: 0
                                        Layout.column: 2
                                        Layout.fillWidth: true
                                    }
                                    Text {
                                        id: rowTitle
                                        objectName: "rowTitle"
                                        Layout.row: 0
                                        Layout.column: 3
                                        Layout.minimumWidth: implicitWidth
                                        text: phaseRow.modelData.title
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                        color: Theme.textSecondary
                                    }
                                }
                                PhaseIndicator {
                                    Layout.fillWidth: true
                                    phase: phaseRow.modelData.phase
                                }
                            }
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: OnboardingText.loadingNote()
                font.pixelSize: 12
                color: Theme.textTertiary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        // failed: the message as it comes and the retry.
        ColumnLayout {
            objectName: "failedScreen"
            Layout.fillWidth: true
            visible: root.screen.kind === "failed"
            spacing: 14

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "exclamationmark.triangle.fill"
                size: 28
                color: "#ff9500"
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Couldn't load the model")
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "failureMessage"
                Layout.fillWidth: true
                text: root.screen.message ?? ""
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            ActionButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Try again")
                onClicked: root.viewModel.retryModelLoad()
            }
        }

        // none, with models installed: loading has not been asked for yet.
        ColumnLayout {
            objectName: "preparingScreen"
            Layout.fillWidth: true
            visible: root.screen.kind === "preparing"
            spacing: 14

            Controls.BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
                implicitWidth: 32
                implicitHeight: 32
                palette.dark: Theme.textSecondary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Preparing…")
                font.pixelSize: 13
                color: Theme.textSecondary
            }
        }

        // none, without any model installed.
        ColumnLayout {
            objectName: "noModelScreen"
            Layout.fillWidth: true
            visible: root.screen.kind === "noModel"
            spacing: 14

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "cpu"
                size: 30
                color: Theme.textTertiary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No local model found")
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: OnboardingText.noLocalModelHint()
                font.pixelSize: 12
                color: Theme.textTertiary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            ActionButton {
                objectName: "recheckButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Recheck")
                onClicked: {
                    root.viewModel.refreshModels()
                    root.viewModel.ensureModelLoaded()
                }
            }
        }
    }
}
