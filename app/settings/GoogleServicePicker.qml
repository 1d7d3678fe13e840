import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The Google services a sign-in asks for: one row per service in the fixed order Docs,
// Drive, Gmail, Calendar, each with its switch bound to the view model's selection (every
// flip writes the whole selection back, which the view model saves at once).
Column {
    id: picker

    required property ChatViewModel viewModel

    width: parent ? parent.width : implicitWidth
    spacing: 0

    Text {
        width: parent.width
        topPadding: 4
        bottomPadding: 8
        text: qsTr("Choose the Google services Zorvy AI may access.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.textPrimary
    }

    Rectangle {
        objectName: "googleServicePanel"
        width: parent.width
        height: services.implicitHeight
        radius: 12
        color: Qt.rgba(Theme.hover.r, Theme.hover.g, Theme.hover.b, Theme.hover.a * 0.55)

        Column {
            id: services
            width: parent.width

            Repeater {
                model: [
                    { name: "docs", title: QT_TR_NOOP("Docs"), detail: QT_TR_NOOP("Create, read, and edit Google Docs") },
                    { name: "drive", title: QT_TR_NOOP("Drive"), detail: QT_TR_NOOP("Browse and organize Google Drive files") },
                    { name: "gmail", title: QT_TR_NOOP("Gmail"), detail: QT_TR_NOOP("Read, draft, and send Gmail messages") },
                    { name: "calendar", title: QT_TR_NOOP("Calendar"), detail: QT_TR_NOOP("Read and manage Google Calendar events") }
                ]

                delegate: Column {
                    id: service

                    required property var modelData
                    required property int index

                    width: services.width

                    Item {
                        objectName: "googleService_" + service.modelData.name
                        width: parent.width
                        height: labels.implicitHeight + 24

                        Column {
                            id: labels
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28 - 18 - toggle.width
                            spacing: 4

                            Text {
                                width: parent.width
                                text: qsTr(service.modelData.title)
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: qsTr(service.modelData.detail)
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                color: Theme.textSecondary
                            }
                        }
                        SettingsToggle {
                            id: toggle
                            objectName: "googleToggle_" + service.modelData.name
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            value: picker.viewModel.selectedGoogleCapabilities.indexOf(service.modelData.name) >= 0
                            onFlipped: on => {
                                const chosen = picker.viewModel.selectedGoogleCapabilities.filter(
                                    name => name !== service.modelData.name)
                                if (on) chosen.push(service.modelData.name)
                                picker.viewModel.selectedGoogleCapabilities = chosen
                            }
                        }
                    }
                    SettingsDivider {
                        objectName: "googleServiceDivider"
                        visible: service.index < 3
                        x: 14
                        width: parent.width - 14
                    }
                }
            }
        }
    }
}
