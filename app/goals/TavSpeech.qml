import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Zorvy.Controls
import Zorvy.Goals

// The companion block of the goals screens: a speech bubble with the coach's current line, a
// small tail pointing down, and under it the robot. The owner gives the width, the line (already
// in the interface language), `excited` and an optional `onTap`; with `onTap` set, hovering the
// robot grows it to 104 % and fades in the hint, and a click on the robot calls it. The robot's
// 3D view is created with this block, not before.
Column {
    id: speech

    property string line
    property bool excited: false
    // An optional function without arguments, handed to the robot.
    property var onTap: null
    // Whether a new line replaces the bubble with the fade-and-scale transition; false swaps it
    // at once.
    property bool animatesLine: true
    // True while the pointer is over the robot, whether or not `onTap` is set.
    property bool hovering: false

    readonly property bool tappable: typeof onTap === "function"
    // The robot's view, made with this block (CompanionViews keeps it until the window has
    // drawn without it once this block is gone).
    property Item robot: null

    spacing: 0

    component Bubble: Rectangle {
        property alias text: label.text
        property real maximumWidth: 100

        width: label.width + 28
        height: label.height + 20
        radius: 14
        color: Theme.elevated
        border.color: Theme.border
        border.width: 1
        transformOrigin: Item.Bottom

        Text {
            id: label
            x: 14
            y: 10
            width: Math.min(implicitWidth, Math.max(0, parent.maximumWidth - 28))
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }

    Item {
        id: bubbleArea
        width: speech.width
        height: current.height

        Bubble {
            id: outgoing
            objectName: "outgoingBubble"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            maximumWidth: speech.width
            opacity: 0
            visible: opacity > 0
        }
        Bubble {
            id: current
            objectName: "speechBubble"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            maximumWidth: speech.width
            text: speech.line
        }

        ParallelAnimation {
            id: swap
            NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: outgoing; property: "scale"; from: 1; to: 0.9; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutCubic }
            NumberAnimation { target: current; property: "scale"; from: 0.9; to: 1; duration: 350; easing.type: Easing.OutCubic }
        }
    }

    property string shownLine: ""
    onLineChanged: {
        if (speech.animatesLine && speech.shownLine !== "") {
            outgoing.text = speech.shownLine
            swap.restart()
        } else {
            swap.complete()
            outgoing.opacity = 0
        }
        speech.shownLine = speech.line
    }
    // A function cannot pass through a Binding: a new action is handed on as it comes.
    onOnTapChanged: {
        if (speech.robot)
            speech.robot.onTap = speech.onTap
    }
    Component.onCompleted: {
        speech.shownLine = speech.line
        // The robot is built with the excitement of this moment; the binding below follows it.
        speech.robot = CompanionViews.createRobot(robotArea, {excited: speech.excited, onTap: speech.onTap})
    }

    // The tail: a triangle whose base meets the bubble and whose tip points at the robot.
    Shape {
        objectName: "bubbleTail"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 16
        height: 9
        ShapePath {
            fillColor: Theme.elevated
            strokeColor: "transparent"
            strokeWidth: 0
            startX: 0
            startY: 0
            PathLine { x: 16; y: 0 }
            PathLine { x: 8; y: 9 }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        id: robotArea
        objectName: "tavRobot"
        width: speech.width
        height: 165
        scale: speech.hovering && speech.tappable ? 1.04 : 1.0
        Behavior on scale {
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }

        Accessible.role: Accessible.Graphic
        Accessible.name: "Tav, your goal coach"

        ToolTip.visible: speech.hovering && speech.tappable
        ToolTip.delay: 500
        ToolTip.text: speech.tappable ? qsTr("Click Tav to chat with Zorvy AI") : ""

        HoverHandler {
            onHoveredChanged: speech.hovering = hovered
        }

        Binding {
            target: speech.robot
            when: speech.robot !== null
            property: "excited"
            value: speech.excited
        }
    }

    Text {
        objectName: "tapHint"
        visible: speech.tappable
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Click me to chat")
        color: Theme.textTertiary
        font.pixelSize: 10
        font.weight: Font.Medium
        opacity: speech.hovering ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }
}
