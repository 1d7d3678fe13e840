import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Zorvy.Controls

// A pop-up picker (ComboBox) of fixed choices, 190 wide unless given a width.
//   choices: list of { value: string, label: string } — labels shown as given (callers
//            translate them where they should be translated)
//   value: string          — the chosen value; bind it to the owner's value
//   picked(string value)   — emitted when the user picks a choice; the owner stores it
T.ComboBox {
    id: picker

    property var choices: []
    property string value
    signal picked(string value)

    model: choices
    textRole: "label"
    valueRole: "value"
    currentIndex: {
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].value === value) return i
        return -1
    }
    onActivated: index => {
        const chosen = choices[index].value
        currentIndex = Qt.binding(() => {
            for (let i = 0; i < picker.choices.length; ++i)
                if (picker.choices[i].value === picker.value) return i
            return -1
        })
        picked(chosen)
    }

    implicitWidth: 190
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 28
    font.pixelSize: 13
    hoverEnabled: true

    contentItem: Text {
        text: picker.displayText
        textFormat: Text.PlainText
        font: picker.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Symbol {
        x: picker.width - width - 9
        y: (picker.height - height) / 2
        name: "chevron.down"
        size: 12
        color: Theme.textSecondary
    }
    background: Rectangle {
        radius: 6
        color: picker.hovered ? Theme.hover : Theme.input
        border.width: 1
        border.color: Theme.border
    }
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: picker.width
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: modelData.label
            textFormat: Text.PlainText
            font: picker.font
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: highlighted ? Theme.selection : "transparent"
        }
    }
    popup: T.Popup {
        y: picker.height + 2
        width: picker.width
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 8
            color: Theme.elevated
            border.width: 1
            border.color: Theme.border
        }
    }
}
