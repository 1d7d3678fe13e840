import QtQuick

// The start-up benchmark's yardstick for Qt's own `qml` tool: one window of the main window's
// first size, filled with one colour.
Window { width: 1080; height: 740; visible: true; color: "#ececec" }
