pragma Singleton
import QtQuick

// The two fixed system colours the settings pages use beside `Theme`:
//   orange    — warnings (a model this computer cannot run)
//   secondary — the grey of things that are off (a badge that is not connected)
//   destructive — the red of destructive buttons
QtObject {
    readonly property color orange: "#ff9500"
    readonly property color secondary: "#8e8e93"
    readonly property color destructive: "#d70015"
}
