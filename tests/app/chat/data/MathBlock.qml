import QtQuick
import Zorvy.Ui

// One math block 600 wide on the window's colour, with a way for the test to run scripts in
// its page: `evaluate(script)` answers through `evaluated(result)`.
Item {
    id: root

    required property string text
    property var web: null
    readonly property Item block: block
    signal evaluated(var result)

    function evaluate(script) { web.runJavaScript(script, result => root.evaluated(result)) }

    width: 640
    height: Math.max(200, block.height + 40)

    MathBlockView {
        id: block
        objectName: "mathBlock"
        x: 20
        y: 20
        width: 600
        height: implicitHeight
        text: root.text
    }
}
