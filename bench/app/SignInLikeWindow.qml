// What the program's first screens draw, in plain Qt Quick for Qt's `qml` tool: the window's
// colour, the menu bar's place with its one title, a rounded card with a border, the brand
// picture, texts in three sizes and weights, three fields and two buttons (rounded,
// bordered, a text input with its cursor). It measures what drawing them costs on this
// machine's renderer (shaders, their compiler's pages, glyphs) apart from the program.
import QtQuick

Window {
    width: 1080
    height: 740
    visible: true
    color: "#ffffff"

    Rectangle {
        width: parent.width
        height: 40
        color: "#f5f5f5"
        Text { x: 12; y: 12; text: "File"; font.pixelSize: 13 }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 390
        height: 440
        radius: 16
        color: "#f5f5f5"
        border.color: "#dddddd"
        Column {
            anchors.centerIn: parent
            width: 320
            spacing: 14
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 52
                height: 52
                source: "../../app/controls/resources/ZorvyLogo.png"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign in to Zorvy AI"
                font.pixelSize: 22
                font.bold: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Your chats and local model stay on this computer."
                color: "#555555"
            }
            Rectangle {
                width: parent.width; height: 32; radius: 6
                color: "#eeeeee"; border.color: "#cccccc"
                TextInput { x: 10; y: 8; width: 300; focus: true }
            }
            Rectangle {
                width: parent.width; height: 32; radius: 6
                color: "#eeeeee"; border.color: "#cccccc"
                Text { x: 10; y: 8; text: "Password"; color: "#888888" }
            }
            Rectangle {
                width: parent.width; height: 32; radius: 6
                color: "#4cc68a"
                Text { anchors.centerIn: parent; text: "Sign in"; color: "white" }
            }
            Rectangle {
                width: parent.width; height: 32; radius: 6
                color: "#eeeeee"; border.color: "#cccccc"
                Text { anchors.centerIn: parent; text: "Continue with Google" }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "New to Zorvy? Create an account"
                color: "#4cc68a"
            }
        }
    }
}
