import QtQuick
import QtWebEngine
import Zorvy.Controls
import Zorvy.Chat

// A run or table that holds TeX mathematics: the Markdown as a web page typeset by MathJax,
// sized to the page's measured height (24 until measured). The page does not scroll: wheel
// events over it scroll the transcript, clicks reach the page. A page that cannot load, or
// whose render process ends, leaves the Markdown shown as plain text instead, as does a
// program whose web engine cannot be opened (no profile).
Item {
    id: math

    required property string text
    // The web page could not show the text.
    property bool failed: !page.profile

    implicitHeight: failed ? source.implicitHeight : page.height

    Text {
        id: source
        objectName: "mathSource"
        visible: math.failed
        width: math.width
        text: math.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: 15
    }

    MathJaxText {
        id: page
        objectName: "mathPage"
        text: math.text
        dark: Theme.dark
        area: math
        onLoadRequested: (html, baseUrl) => {
            if (page.profile) web.loadHtml(html, baseUrl)
        }
        onMeasureRequested: script => web.runJavaScript(script, result => page.measured(result))
        onLinkActivated: url => WindowActions.openLink(url.toString())
    }

    WebEngineView {
        id: web
        objectName: "mathWeb"
        anchors.fill: parent
        visible: !math.failed
        profile: page.profile as WebEngineProfile
        backgroundColor: "transparent"
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        onNavigationRequested: request => {
            if (page.acceptNavigation(request.url, request.navigationType, request.isMainFrame))
                request.accept()
            else
                request.reject()
        }
        // Every new window is refused: the request is left unanswered.
        onNewWindowRequested: request => {}
        onLoadingChanged: info => {
            if (info.status === WebEngineView.LoadSucceededStatus) page.loadFinished()
            // A refused or superseded navigation ends as aborted (-3); that is no failure.
            else if (info.status === WebEngineView.LoadFailedStatus && info.errorCode !== -3) math.failed = true
        }
        onRenderProcessTerminated: (status, exitCode) => math.failed = true
        onTitleChanged: page.titleChanged(title)
    }

    // Above the page: takes the wheel for the transcript; buttons pass through to the page.
    Item {
        anchors.fill: parent
        WheelHandler {
            target: null
            onWheel: event => {
                let flick = math.parent
                while (flick && (flick.contentY === undefined || flick.flick === undefined)) flick = flick.parent
                if (!flick) return
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
                const top = flick.originY - flick.topMargin
                const bottom = Math.max(top, flick.originY + flick.contentHeight + flick.bottomMargin - flick.height)
                flick.contentY = Math.min(bottom, Math.max(top, flick.contentY - step))
            }
        }
    }
}
