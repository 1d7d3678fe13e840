import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The local apps page: the capabilities of this computer that need no account. The local
// calendar is switched on once and stays on; iCloud Drive has no counterpart here and its
// switch is never enabled.
SettingsCard {
    id: page

    required property ChatViewModel viewModel

    title: "Local apps"
    footnote: "These use your computer directly \u2014 no account or OAuth needed."

    component CapabilityRow: SettingsRow {
        id: row

        required property string app
        property bool available: true
        // Re-read whenever the capability list changes.
        readonly property bool enabledCapability: page.viewModel.localCapabilities
                                                  && page.viewModel.localCapability(app).status === "connected"

        SettingsToggle {
            objectName: "capabilitySwitch_" + row.app
            value: row.enabledCapability
            enabled: row.available && !row.enabledCapability
            onFlipped: on => { if (on) page.viewModel.enableLocalCapability(row.app) }
        }
    }

    Column {
        width: parent.width
        spacing: 18

        CapabilityRow {
            objectName: "capability_icloud_drive"
            app: "icloud_drive"
            available: false
            title: "iCloud Drive"
            subtitle: "Not available on Linux"
        }
        SettingsDivider {}
        CapabilityRow {
            objectName: "capability_apple_calendar"
            app: "apple_calendar"
            title: "Local calendar"
            subtitle: "Check and plan your day"
        }
        StatusText {
            objectName: "localAppsStatus"
            text: page.viewModel.externalStatus
        }
    }
}
