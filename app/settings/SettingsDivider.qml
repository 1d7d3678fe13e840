import QtQuick
import Zorvy.Controls

// A one-pixel line across the width it is given (its parent's by default), in `Theme.border`.
// No properties of its own.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.border
}
