import QtQuick
import QtQuick.Templates as T
import Zorvy.Controls

// The one-line input of the settings pages and the sign-in card.
//   placeholder: string — shown translated while the field is empty
//   secure: bool        — masks the typed characters (password echo; never shown, never copied)
//   text                — callers bind it to the value they own and write edits back from
//                         `textEdited`
// 13 regular on `Theme.input` (radius 8) with a 1-wide `Theme.border` outline, 10 × 7 inside.
T.TextField {
    id: field

    property string placeholder
    property bool secure: false

    implicitWidth: 200
    implicitHeight: Math.max(contentHeight, placeholderLabel.implicitHeight) + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
    font.pixelSize: 13
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: "white"
    verticalAlignment: TextInput.AlignVCenter
    echoMode: secure ? TextInput.Password : TextInput.Normal
    selectByMouse: true

    Text {
        id: placeholderLabel
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        verticalAlignment: Text.AlignVCenter
        text: qsTr(field.placeholder)
        font: field.font
        color: Theme.textTertiary
        elide: Text.ElideRight
        visible: field.length === 0 && field.preeditText === ""
    }

    background: Rectangle {
        radius: 8
        color: Theme.input
        border.width: 1
        border.color: Theme.border
    }
}
