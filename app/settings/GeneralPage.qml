import QtQuick
import Zorvy.Controls
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's General page: the interface language (names in their own
// scripts), installing the application for this user, launch at login, and one status
// line shared by the install and launch-at-login outcomes.
Column {
    id: page

    required property ChatViewModel viewModel

    spacing: 22

    SettingsCard {
        title: qsTr("Zorvy AI for Linux")
        footnote: qsTr("The app runs natively in-process. It does not install Python, create a virtual environment, or start a Django server.")

        SettingsRow {
            title: qsTr("Language")
            subtitle: qsTr("Choose the language for Zorvy AI’s interface and default assistant replies.")
            SettingsPicker {
                objectName: "languagePicker"
                width: 190
                // The languages' own names, never translated.
                choices: [{value: "en", label: "English"}, {value: "uz", label: "O‘zbekcha"},
                          {value: "ru", label: "Русский"}]
                value: page.viewModel.language
                onPicked: value => page.viewModel.language = value
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Install in Applications")
            subtitle: qsTr("Copies this signed app to your personal ~/Applications folder")
            ActionButton {
                objectName: "installButton"
                kind: ActionButton.Prominent
                text: qsTr("Install…")
                onClicked: page.viewModel.installApplication()
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Launch at Login")
            subtitle: qsTr("Open Zorvy AI automatically after you sign in to this computer")
            SettingsToggle {
                objectName: "launchAtLoginToggle"
                value: page.viewModel.launchAtLogin
                onFlipped: on => page.viewModel.setLaunchAtLogin(on)
            }
        }
        StatusText {
            objectName: "installStatus"
            text: page.viewModel.applicationInstallStatus
        }
    }
}
