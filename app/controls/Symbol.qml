import QtQuick

// A system symbol ("folder", "chevron.down", …) drawn from the symbol table in `color`,
// `size` points square unless given a width and height of its own.
Item {
    id: symbol

    property string name
    property color color: "black"
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: symbol.name.length === 0 ? ""
                : "image://zorvy/symbol/" + symbol.name + "/" + String(symbol.color).substring(1) + "/"
                  + Math.max(1, Math.ceil(symbol.width * 2)) + "x" + Math.max(1, Math.ceil(symbol.height * 2))
    }
}
