import QtQuick
import QtQuick.Controls
import Zorvy.Controls
import Zorvy.ViewModel

// The main window's notice (`ChatViewModel.notice`): damaged files kept aside, a chat that
// could not be saved, a list that could not be read. Shown above the chat and the goals until
// the user closes it.
Rectangle {
    id: banner

    required property ChatViewModel viewModel

    objectName: "noticeBanner"
    visible: viewModel.notice.length > 0
    implicitHeight: Math.max(noticeText.implicitHeight, closeButton.implicitHeight) + 20
    radius: 12
    color: Theme.elevated
    border.color: Qt.rgba(0.84, 0.0, 0.08, 0.45)
    border.width: 1

    Symbol {
        id: mark
        x: 12
        y: 12
        name: "exclamationmark.triangle.fill"
        size: 14
        color: "#d70015"
    }
    TextEdit {
        id: noticeText
        objectName: "noticeText"
        x: mark.x + mark.width + 8
        y: 10
        width: closeButton.x - x - 10
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: banner.viewModel.notice
        color: Theme.textPrimary
        font.pixelSize: 12
    }
    Button {
        id: closeButton
        objectName: "noticeCloseButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 8
        text: qsTr("Close")
        onClicked: banner.viewModel.dismissNotice()
    }
}
