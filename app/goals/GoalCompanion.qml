import QtQuick

// The companion block of the goals screens: the speech bubble with the robot (TavSpeech),
// created only with this item, so nothing of the 3D view loads before a goals page is
// shown. Shows nothing where this build has no companion view.
Item {
    id: companion

    property string line
    property bool excited: false
    // Whether a click on the robot does something; `tapped` then reports it.
    property bool tappable: false
    signal tapped()

    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        objectName: "companionLoader"
        width: parent.width
    }
    Binding {
        target: loader.item
        when: loader.item !== null
        property: "line"
        value: companion.line
    }
    Binding {
        target: loader.item
        when: loader.item !== null
        property: "excited"
        value: companion.excited
    }
    Component.onCompleted: {
        const url = Qt.resolvedUrl("TavSpeech.qml")
        if (Qt.createComponent(url).status !== Component.Ready) return
        loader.setSource(url, {line: companion.line, excited: companion.excited,
                               onTap: companion.tappable ? function () { companion.tapped() } : null})
    }
}
