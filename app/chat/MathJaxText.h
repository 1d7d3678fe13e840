#pragma once
// What decides for one math web view (MathBlockView.qml): which page it shows, when a page
// loads, the measured height, and which navigations it may make. The QML view draws: it
// loads the page it is told to (`loadRequested`), runs the measuring scripts it is handed
// (`measureRequested`) and passes back their results, the page title and every navigation
// request. Main thread.
//
// Pages: `MathPage::page` of `text` in the dark or light colours, loaded with the base
// address "zorvy-math:/", whose "tex-svg.js" the profile answers with the typesetter script
// ("tex-svg.js" in the resource folder's "Resources", else at its top); without the script,
// with no base address, and the formulas stay source.
// A page loads only when its signature ("light" or "dark", "-", the text) changes, and while
// it keeps changing at most once per `MathReloadThrottle::interval`, always ending with the
// latest text and colours.
//
// Navigation: only the view's own loads are accepted; a click on an http or https link is
// handed to `linkActivated` (for the browser) and the page stays; everything else is refused.
// The views share one off-the-record profile per QML engine whose request interceptor lets
// through only the page itself and the typesetter's address; the pages may not read local
// files. The profile comes from the web engine's part of the program (app/chat/MathWebEngine.h),
// opened with the first view; without it there is no profile and the view shows the source.
#include "common/MathReloadThrottle.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zorvy {

class MathJaxText : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // The page's measured height in points: 24 until the first measurement, never below 22.
    Q_PROPERTY(qreal height READ height NOTIFY heightChanged)
    // The views' shared profile (a QQuickWebEngineProfile), made on first use; null when the
    // web engine's part of the program cannot be opened.
    Q_PROPERTY(QObject* profile READ profile CONSTANT)
    // The item the page is shown in: a button pressed on it in its window is the user's, the
    // only kind of press after which a link may open. Not owned.
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY areaChanged)
public:
    // The scheme of the typesetter's address. `openWebEngine` opens the web engine's part of
    // the program (once) and registers the scheme with it, before the web engine makes its
    // first profile or view; false when it cannot be opened.
    static constexpr const char* scheme = "zorvy-math";
    static bool openWebEngine();

    static constexpr qreal initialHeight = 24;
    static constexpr qreal minimumHeight = 22;
    // Evaluated when a load finished: the height at once when no typesetter is loaded, else
    // null, and the page writes the height into its title once the typesetter is done.
    static const char* const finishedScript;
    // Evaluated 0.2 s after a load finished.
    static const char* const settledScript;

    explicit MathJaxText(QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool dark() const { return dark_; }
    void setDark(bool dark);
    qreal height() const { return height_; }
    QObject* profile();
    QQuickItem* area() const { return area_; }
    void setArea(QQuickItem* area);

    // The first page is chosen once QML has set every property.
    void classBegin() override {}
    void componentComplete() override;

    // The folder searched for the typesetter script (default: the program's resource folder,
    // `<program>/../share/zorvy-ai`) and the clock of the reload throttle (default: the
    // steady clock), for views made from now on. Not owned; before QML loads (tests).
    static void setResourceFolder(const QString& folder);
    static void setClock(const MonotonicClock* clock);
    // The typesetter script the pages use, or nothing when there is none.
    static std::optional<QString> scriptFile();

    // A load of the view finished successfully.
    Q_INVOKABLE void loadFinished();
    // The result of `finishedScript` or `settledScript`: a number sets the height (rounded up,
    // at least 22); anything else changes nothing.
    Q_INVOKABLE void measured(const QVariant& result);
    // The page title changed: a title that is a number sets the height like `measured`.
    Q_INVOKABLE void titleChanged(const QString& title);
    // Whether the view may go to `url` (`navigationType` is a WebEngineNavigationRequest
    // navigation type, `mainFrame` whether the main frame navigates). Only the view's own
    // pending load is accepted. A link navigation to an http or https address within a second
    // of the user's press emits `linkActivated` (once per press); one a script starts does not.
    Q_INVOKABLE bool acceptNavigation(const QUrl& url, int navigationType, bool mainFrame);

signals:
    void textChanged();
    void darkChanged();
    void heightChanged();
    void areaChanged();
    // The view is to load `html` with `baseUrl` (empty: none).
    void loadRequested(const QString& html, const QUrl& baseUrl);
    // The view is to evaluate `script` and pass its result to `measured`.
    void measureRequested(const QString& script);
    // The user clicked a link to `url` (http or https) in the page.
    void linkActivated(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QQuickWindow* window);
    void update();
    void load();
    void setHeight(double value);

    const MonotonicClock& clock_;
    MathReloadThrottle throttle_;
    QTimer deferred_;
    QString text_;
    bool dark_ = false;
    bool complete_ = false;
    qreal height_ = initialHeight;
    int ownLoads_ = 0;
    std::optional<MonotonicClock::time_point> lastTap_;
    QPointer<QQuickItem> area_;
    QPointer<QQuickWindow> window_;
    QObject* profile_ = nullptr;
};

// Where the math block's view is (MathBlockView.qml), for the Loader of its first use: the
// web engine's part of the program is opened before the address is given, so the view's web
// engine module loads only with the first math block.
class MathViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl source READ source CONSTANT)
public:
    using QObject::QObject;
    QUrl source() const;
};

}  // namespace zorvy
