import QtQuick
import QtQuick.Controls
import Zorvy.Controls

// A plain window whose palette changes while its popups are closed: popups declared in its
// items, one with a palette role of its own, one inside a view's delegate, one made later by
// a loader, and one left open.
Window {
    id: window
    width: 320
    height: 240
    property bool dark: false
    palette.window: dark ? "#202020" : "#eeeeee"
    palette.base: dark ? "#303030" : "#ffffff"

    property Popup inDelegate: null
    property Popup loaded: loader.item ? loader.item.popup : null

    PopupPalettes { window: window }

    Item {
        anchors.fill: parent
        Menu {
            objectName: "declared"
            MenuItem { text: "One" }
        }
        Dialog {
            objectName: "ownRole"
            // Placed from its parent's size, so a moment without a parent would be an error.
            x: (parent.width - width) / 2
            palette.base: "#ff0000"
        }
        Popup {
            objectName: "open"
            width: 40
            height: 40
        }
    }
    ListView {
        anchors.fill: parent
        model: 1
        delegate: Item {
            width: 10
            height: 10
            Popup { id: delegatePopup }
            Component.onCompleted: window.inDelegate = delegatePopup
        }
    }
    Loader {
        id: loader
        sourceComponent: Item {
            property alias popup: loadedPopup
            Popup { id: loadedPopup }
        }
    }
}
