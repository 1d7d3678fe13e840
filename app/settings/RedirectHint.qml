import QtQuick
import Zorvy.Controls

// The redirect address to register with an OAuth provider, on one selectable line.
//   uri: string — shown as "Redirect URI: <uri>" (translated), monospaced caption, tertiary
TextEdit {
    property string uri

    width: parent ? parent.width : implicitWidth
    text: qsTr("Redirect URI: %@").replace("%@", uri)
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.family: "monospace"
    font.pixelSize: 11
    color: Theme.textTertiary
    selectionColor: Theme.accent
    selectedTextColor: "white"
}
