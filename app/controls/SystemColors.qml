pragma Singleton
import QtQuick
import Zorvy.Controls

// The fixed system colours the settings pages use beside `Theme`:
//   orange    — warnings (a model this computer cannot run), a proposed task, a slow service
//   secondary — the grey of things that are off (a badge that is not connected)
//   destructive — the red of destructive buttons (lighter in the dark appearance)
//   green, red, blue — the status capsules of tasks and health reports
QtObject {
    readonly property color orange: "#ff9500"
    readonly property color secondary: "#8e8e93"
    readonly property color destructive: Theme.dark ? "#ff453a" : "#d70015"
    readonly property color green: "#34c759"
    readonly property color red: "#ff3b30"
    readonly property color blue: "#007aff"
}
