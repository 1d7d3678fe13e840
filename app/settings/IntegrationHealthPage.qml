import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The integration health page: the reports of the last read-only connection check, and the
// button that runs a new one (disabled, with a spinner, while `isCheckingIntegrationHealth`).
Column {
    id: page

    required property ChatViewModel viewModel

    // The symbol and colour of a report's state.
    function icon(state: string): string {
        switch (state) {
        case "connected": return "checkmark.circle.fill"
        case "disconnected": return "minus.circle"
        case "expired": return "clock.badge.exclamationmark"
        case "misconfigured": return "wrench.and.screwdriver.fill"
        case "slow": return "hourglass.circle.fill"
        default: return "exclamationmark.triangle.fill"
        }
    }
    function tint(state: string): color {
        switch (state) {
        case "connected": return SystemColors.green
        case "disconnected": return Theme.textTertiary
        case "slow": return SystemColors.orange
        default: return SystemColors.red
        }
    }

    width: parent ? parent.width : implicitWidth
    spacing: 16

    SettingsCard {
        title: "Connection diagnostics"
        footnote: "Checks are read-only. They never send messages, alter files, or change provider data."

        Text {
            objectName: "healthHint"
            visible: page.viewModel.integrationHealthReports.count === 0
            width: parent.width
            bottomPadding: 12
            text: qsTr("Run a check to verify saved tokens and provider access.")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Repeater {
            model: page.viewModel.integrationHealthReports

            delegate: Column {
                id: report
                objectName: "healthReport_" + model.id

                required property var model

                width: parent ? parent.width : 0
                spacing: 6
                topPadding: 3
                bottomPadding: 3

                Item {
                    width: parent.width
                    height: Math.max(header.implicitHeight, badge.implicitHeight)

                    Row {
                        id: header
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        Symbol {
                            objectName: "healthSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: page.icon(report.model.state)
                            color: page.tint(report.model.state)
                            size: 14
                        }
                        Text {
                            objectName: "healthService"
                            anchors.verticalCenter: parent.verticalCenter
                            text: report.model.service
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                    }
                    TaskCapsule {
                        id: badge
                        objectName: "healthBadge"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: report.model.badge
                        tint: page.tint(report.model.state)
                    }
                }
                Text {
                    objectName: "healthDetail"
                    width: parent.width
                    text: report.model.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
                Row {
                    objectName: "healthFacts"
                    width: parent.width
                    spacing: 8
                    // An empty line when there is neither a latency nor a capability.
                    height: Math.max(latency.implicitHeight, capabilities.implicitHeight)

                    Text {
                        id: latency
                        objectName: "healthLatency"
                        visible: report.model.latencyText !== ""
                        text: report.model.latencyText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                    Text {
                        id: capabilities
                        objectName: "healthCapabilities"
                        width: parent.width - (latency.visible ? latency.width + parent.spacing : 0)
                        text: report.model.capabilitiesText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                }
                SettingsDivider {
                    objectName: "healthDivider"
                    visible: report.model.showsDivider
                }
            }
        }
        Item {
            width: 1
            height: page.viewModel.integrationHealthReports.count > 0 ? 12 : 0
        }
        ActionButton {
            objectName: "healthRun"
            kind: ActionButton.Prominent
            enabled: !page.viewModel.isCheckingIntegrationHealth
            symbol: page.viewModel.isCheckingIntegrationHealth ? "" : "waveform.path.ecg"
            text: page.viewModel.isCheckingIntegrationHealth ? "" : qsTr("Run read-only checks")
            onClicked: page.viewModel.checkIntegrationHealth()

            BusyIndicator {
                objectName: "healthSpinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                visible: page.viewModel.isCheckingIntegrationHealth
                running: visible
            }
        }
        Item {
            width: 1
            height: 8
        }
        StatusText {
            objectName: "healthStatus"
            text: page.viewModel.integrationHealthStatus
        }
    }
}
