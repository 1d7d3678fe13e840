import QtQuick
import Zorvy.ViewModel
import Zorvy.Settings

// The settings window's Appearance page: the colour theme (System, Light, Dark) and two
// fixed preview tiles of the light and dark palettes, which follow no choice.
Column {
    id: page

    required property ChatViewModel viewModel

    spacing: 22

    SettingsCard {
        title: qsTr("Color theme")
        footnote: qsTr("System follows the computer appearance automatically. Every option uses solid native colors with no gradients.")

        SegmentedPicker {
            objectName: "appearancePicker"
            width: parent.width
            choices: [{value: "system", label: qsTr("System")}, {value: "light", label: qsTr("Light")},
                      {value: "dark", label: qsTr("Dark")}]
            value: page.viewModel.appearance
            onPicked: value => page.viewModel.appearance = value
        }
        Item { width: 1; height: 18 }
        Row {
            width: parent.width
            spacing: 12
            AppearancePreview {
                objectName: "lightPreview"
                width: (parent.width - 12) / 2
                title: qsTr("Light")
                background: Qt.rgba(0.98, 0.98, 0.98, 1)
                sidebar: Qt.rgba(0.93, 0.93, 0.93, 1)
                textColor: Qt.rgba(0.12, 0.12, 0.12, 1)
            }
            AppearancePreview {
                objectName: "darkPreview"
                width: (parent.width - 12) / 2
                title: qsTr("Dark")
                background: Qt.rgba(0.13, 0.13, 0.13, 1)
                sidebar: Qt.rgba(0.08, 0.08, 0.08, 1)
                textColor: Qt.rgba(0.94, 0.94, 0.94, 1)
            }
        }
    }
}
