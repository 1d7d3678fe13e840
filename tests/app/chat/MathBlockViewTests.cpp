// The math web view in a real X window (Xvfb, Mesa's software GL): MathJax typesets the
// page, the measured height sizes the block, pages reload only on a new signature and at
// most four times a second while the text streams, and the page can neither navigate nor
// reach the network: a clicked web link goes to the desktop's browser instead. A typeset
// block's screenshot is kept in the build's test-output folder.
#include "app/chat/MathJaxText.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowActions.h"
#include "app/desktop/DesktopServices.h"
#include "common/MonotonicClock.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVY_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace zorvy {

// Records what would have gone to the browser. Called on WindowActions' worker threads.
class RecordingDesktop final : public DesktopServices {
public:
    bool openInBrowser(const QUrl& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    void revealInFileManager(const QString&) override {}
    QList<QUrl> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    QList<QUrl> opened_;
};

class MathBlockViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Theme::setShared(&theme_);
        WindowActions::setShared(&actions_);
        MathJaxText::setResourceFolder(qttest::buildResourceFolder());
        QVERIFY2(MathJaxText::scriptFile(), "the build copies tex-svg.js into share/zorvy-ai/Resources");
    }
    void cleanupTestCase() {
        Theme::setShared(nullptr);
        WindowActions::setShared(nullptr);
        MathJaxText::setClock(nullptr);
    }
    void init() { theme_.setAppearance(QStringLiteral("light")); }

    void displayFormulaIsTypesetAndSizesTheBlock() {
        Block block(*this, QStringLiteral("The sum\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\nholds for every $n$."));
        QVERIFY(block.ready());
        ZORVY_TRY_VERIFY(block.evaluate("document.querySelectorAll('mjx-container').length").toInt() >= 2);
        // The display formula and two lines of text are taller than the unmeasured 24.
        ZORVY_TRY_VERIFY(block.page()->property("height").toReal() > 40);
        // The measurement the page settles on: its own height once typeset.
        ZORVY_TRY_COMPARE(block.page()->property("height").toReal(),
                     std::ceil(block.evaluate("document.documentElement.scrollHeight").toDouble()));
        const qreal measured = block.page()->property("height").toReal();
        QCOMPARE(block.item()->height(), measured);

        // The page is transparent over the window's colour, and the formula draws in the
        // text colour: both are found inside the block. Frames are taken until the paint
        // shows both (or the hang guard ends the wait); the last one is kept and checked.
        const QRectF area = block.item()->mapRectToScene(QRectF(0, 0, block.item()->width(), measured));
        QImage shot;
        int background = 0, ink = 0;
        const auto painted = [&] {
            shot = block.view().grabWindow();
            background = ink = 0;
            if (shot.isNull()) return false;
            for (int y = int(area.top()); y < int(area.bottom()); ++y) {
                for (int x = int(area.left()); x < int(area.right()); ++x) {
                    const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                    if (c.rgb() == theme_.chat().rgb()) ++background;
                    if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++ink;
                }
            }
            return background > area.width() * area.height() / 2 && ink > 200;
        };
        (void)QTest::qWaitFor(painted, qttest::kHangGuardMs);
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + "/test-output";
        QDir().mkpath(folder);
        const QString path = folder + "/math-block.png";
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));
        QVERIFY2(background > area.width() * area.height() / 2, "the block shows the window behind it");
        QVERIFY2(ink > 200, "the formula and the text are drawn");
    }

    void withoutTheScriptFormulasStaySource() {
        QTemporaryDir empty;
        MathJaxText::setResourceFolder(empty.path());
        Block block(*this, QStringLiteral("Area $a^2$"));
        MathJaxText::setResourceFolder(qttest::buildResourceFolder());
        QVERIFY(block.ready());
        ZORVY_TRY_COMPARE(block.evaluate("document.body.textContent").toString(), QStringLiteral("Area $a^2$"));
        QCOMPARE(block.evaluate("document.querySelectorAll('mjx-container').length").toInt(), 0);
        ZORVY_TRY_COMPARE(block.page()->property("height").toReal(),
                     std::ceil(block.evaluate("document.documentElement.scrollHeight").toDouble()));
    }

    void reloadsOnlyForANewSignature() {
        Block block(*this, QStringLiteral("Area $a^2$"));
        QVERIFY(block.ready());
        QSignalSpy loads(block.page(), SIGNAL(loadRequested(QString, QUrl)));
        ZORVY_TRY_VERIFY(block.evaluate("document.querySelectorAll('mjx-container').length").toInt() == 1);
        // The same text and appearance again: nothing loads.
        block.page()->setProperty("text", QStringLiteral("Area $a^2$"));
        theme_.setAppearance(QStringLiteral("light"));
        QTest::qWait(400);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(loads.count(), 0);
        // Light to dark: one load, with the dark colours.
        theme_.setAppearance(QStringLiteral("dark"));
        ZORVY_TRY_COMPARE(loads.count(), 1);
        QVERIFY(loads.at(0).at(0).toString().contains(QStringLiteral("color-scheme:dark")));
        ZORVY_TRY_COMPARE(block.evaluate("getComputedStyle(document.body).color").toString(),
                     QStringLiteral("rgb(240, 240, 240)"));
        QTest::qWait(400);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(loads.count(), 1);
    }

    void streamingTextLoadsAtMostFourTimesASecond() {
        ManualMonotonicClock clock;
        MathJaxText::setClock(&clock);
        Block block(*this, QStringLiteral("$x"));
        MathJaxText::setClock(nullptr);
        QVERIFY(block.ready());
        QSignalSpy loads(block.page(), SIGNAL(loadRequested(QString, QUrl)));
        QString text = QStringLiteral("$x");
        for (int i = 0; i < 100; ++i) {
            text += QString::number(i % 10);
            block.page()->setProperty("text", text + "$");
            clock.advance(std::chrono::milliseconds(20));
            QCoreApplication::processEvents();
        }
        clock.advance(std::chrono::milliseconds(250));
        const QString last = text + "$";
        ZORVY_TRY_VERIFY(!loads.isEmpty() && loads.last().at(0).toString().contains(last));
        QVERIFY2(loads.count() <= 10, qPrintable(QString::number(loads.count())));
        QTest::qWait(300);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(loads.count() <= 10);
        ZORVY_TRY_VERIFY(block.evaluate("document.querySelectorAll('mjx-container').length").toInt() == 1);
    }

    void clickedWebLinkOpensInTheBrowserAndThePageStays() {
        Block block(*this, QStringLiteral("Read [the proof](https://example.com/proof) of $e^{i\\pi}+1=0$."));
        QVERIFY(block.ready());
        ZORVY_TRY_VERIFY(block.evaluate("document.querySelectorAll('mjx-container').length").toInt() == 1);
        QSignalSpy loads(block.page(), SIGNAL(loadRequested(QString, QUrl)));
        QVERIFY(desktop_.opened().isEmpty());
        const QVariantList rect =
            block.evaluate("(function(){var r=document.querySelector('a').getBoundingClientRect();"
                           "return [r.left+r.width/2, r.top+r.height/2];})()")
                .toList();
        QCOMPARE(rect.size(), 2);
        const QPoint at =
            block.item()->mapToScene(QPointF(rect[0].toDouble(), rect[1].toDouble())).toPoint();
        QTest::mouseClick(&block.view(), Qt::LeftButton, {}, at);
        ZORVY_TRY_COMPARE(desktop_.opened().size(), 1);
        QCOMPARE(desktop_.opened().front(), QUrl(QStringLiteral("https://example.com/proof")));
        QTest::qWait(500);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(desktop_.opened().size(), 1);
        QCOMPARE(loads.count(), 0);
        QVERIFY(block.evaluate("document.body.textContent").toString().startsWith(QStringLiteral("Read the proof")));
    }

    void scriptsCanNeitherNavigateNorOpenWindowsNorFetch() {
        Block block(*this, QStringLiteral("Area $a^2$"));
        QVERIFY(block.ready());
        ZORVY_TRY_VERIFY(block.evaluate("document.querySelectorAll('mjx-container').length").toInt() == 1);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (auto* socket = server.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
        QSignalSpy loads(block.page(), SIGNAL(loadRequested(QString, QUrl)));
        const auto opened = desktop_.opened().size();
        QCOMPARE(block.evaluate("window.open('" + address + "w') === null").toBool(), true);
        block.evaluate("var i=new Image(); i.src='" + address + "i.png'; document.body.appendChild(i); 1");
        block.evaluate("location.href='" + address + "l'; 1");
        block.evaluate("location.href='file:///etc/hostname'; 1");
        QTest::qWait(1500);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(connections, 0);
        QCOMPARE(loads.count(), 0);
        QCOMPARE(desktop_.opened().size(), opened);
        QCOMPARE(block.evaluate("document.body.textContent").toString().left(4), QStringLiteral("Area"));
    }

private:
    // One math block in its own window over the window's colour, 600 points wide.
    class Block {
    public:
        Block(MathBlockViewTests& tests, const QString& text) {
            qttest::prepareEngine(*view_.engine());
            view_.setColor(tests.theme_.chat());
            view_.setResizeMode(QQuickView::SizeViewToRootObject);
            view_.setInitialProperties({{"text", text}});
            view_.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/chat/data/MathBlock.qml"));
            if (view_.status() != QQuickView::Ready) {
                qWarning() << view_.errors();
                return;
            }
            view_.show();
            if (!QTest::qWaitForWindowExposed(&view_)) return;
            // Found among the block's own children: the web view's inner items are the
            // engine's, built without the type information a sanitised walk needs.
            item_ = qvariant_cast<QQuickItem*>(view_.rootObject()->property("block"));
            if (!item_) return;
            for (QQuickItem* child : item_->childItems()) {
                if (child->objectName() == QLatin1String("mathWeb")) web_ = child;
            }
            page_ = item_->findChild<QObject*>(QStringLiteral("mathPage"), Qt::FindDirectChildrenOnly);
            view_.rootObject()->setProperty("web", QVariant::fromValue<QObject*>(web_));
        }
        bool ready() const { return item_ && web_ && page_; }
        QQuickView& view() { return view_; }
        QQuickItem* item() const { return item_; }
        QObject* page() const { return page_; }

        // The value of `script` in the page, or an invalid variant after the hang guard.
        QVariant evaluate(const QString& script) {
            QSignalSpy answered(view_.rootObject(), SIGNAL(evaluated(QVariant)));
            QMetaObject::invokeMethod(view_.rootObject(), "evaluate", Q_ARG(QVariant, QVariant(script)));
            if (!answered.wait(qttest::kHangGuardMs)) return {};
            return answered.at(0).at(0);
        }

    private:
        QQuickView view_;
        QQuickItem* item_ = nullptr;
        QQuickItem* web_ = nullptr;
        QObject* page_ = nullptr;
    };

    Theme theme_{nullptr};
    RecordingDesktop desktop_;
    WindowActions actions_{&desktop_};
};

}  // namespace zorvy

int main(int argc, char* argv[]) {
    const pid_t server = zorvy::qttest::startPrivateXServer();
    int status = 0;
    {
        // The web engine draws through OpenGL (Mesa's llvmpipe under Xvfb), not the software
        // scene graph the other suites use, and shares its context with the window.
        qunsetenv("QT_QUICK_BACKEND");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        zorvy::MathJaxText::openWebEngine();
        QtWebEngineQuick::initialize();
        QGuiApplication app(argc, argv);
        {
            zorvy::MathBlockViewTests tests;
            status = QTest::qExec(&tests, argc, argv);
        }
#ifdef ZORVY_LEAK_CHECK
        // The leak check runs here, once every view and object of the tests is gone and
        // while the web engine still holds its own: Chromium unloads libraries of its own at
        // exit whose allocations could then not be named (the suite's usual check at exit is
        // off, see tests/CMakeLists.txt).
        if (__lsan_do_recoverable_leak_check() != 0) status = 1;
#endif
    }
    zorvy::qttest::stopPrivateXServer(server);
    return status;
}
#include "MathBlockViewTests.moc"
