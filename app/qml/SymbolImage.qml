import QtQuick
import Zorvy.Ui

// A system symbol of the symbol table drawn in `color`, `size` points square.
Image {
    id: symbol

    property string name
    property color color: Theme.textPrimary
    property real size: 16

    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    source: name === "" ? "" : "image://zorvy/symbol/" + name + "/" + String(color).substring(1) + "/"
                               + Math.max(1, Math.ceil(size)) + "x" + Math.max(1, Math.ceil(size))
}
