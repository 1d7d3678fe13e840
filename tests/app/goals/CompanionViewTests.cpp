// The companion robot and its speech bubble in a real X window drawn by Qt Quick 3D (the
// software rasteriser where no GPU is present): the scene it builds, clicks, hover, the
// texts in another language, the excitement it is built with, frames only while shown, and
// screenshots in both looks kept in the test-output folder. Each new robot view prepares its
// lighting once, which the software rasteriser takes many seconds over: the cases that only
// watch a shown robot share two windows, one with an action and one without.
#include "app/controls/Theme.h"
#include "app/goals/CompanionViews.h"
#include "app/goals/companion/CompanionScene.h"
#include "app/shell/AppTranslator.h"
#include "interface/AppLanguage.h"

#include "QtTestSupport.h"
#include "ScreenshotSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QThread>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace zorvy {
namespace {

// Whether the process has loaded Qt Quick 3D's QML module (its plugin library).
bool quick3DModuleLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libqquick3dplugin");
}

QList<QObject*> descendantsOfType(QObject* root, const char* className) {
    QList<QObject*> found;
    for (QObject* child : root->findChildren<QObject*>()) {
        if (child->inherits(className)) found << child;
    }
    return found;
}

// A shown window of the chat's colour whose `loader` holds `loaded` (one robot unless told),
// as the goals pages hold theirs; null with `error` set when the scene does not build.
std::unique_ptr<QQuickWindow> loaderWindow(QQmlEngine& engine, const QString& name, QString& error,
                                           const QString& loaded = QStringLiteral(
                                               R"(GoalCompanion { width: 280; line: "Ready when you are." })")) {
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(import QtQuick
import Zorvy.Ui
Window {
    width: 320
    height: 300
    visible: true
    color: Theme.chat
    property alias loader: loader
    Loader {
        id: loader
        x: 20
        y: 12
        width: 280
        sourceComponent: %1
    }
})").arg(loaded).toUtf8(),
                      QUrl(QStringLiteral("qrc:/companion-test/%1.qml").arg(name)));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) error = component.errorString();
    return window;
}

// The robot views drawn in `window`: items of its scene.
QList<QQuickItem*> viewsIn(const QQuickWindow& window) {
    QList<QQuickItem*> found;
    QList<QQuickItem*> next{window.contentItem()};
    while (!next.isEmpty()) {
        QQuickItem* item = next.takeLast();
        if (item->inherits("QQuick3DViewport")) found << item;
        next << item->childItems();
    }
    return found;
}

// A window holding one TavSpeech; `taps` counts calls of its `onTap` when it has one.
class CompanionWindow {
public:
    CompanionWindow(QQmlEngine& engine, bool withTap, bool excited) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(import QtQuick
import Zorvy.Ui
Window {
    width: 320
    height: 300
    visible: true
    color: Theme.chat
    property int taps: 0
    property alias speech: speech
    TavSpeech {
        id: speech
        objectName: "speech"
        x: 20
        y: 12
        width: 280
        line: "Ready when you are. Pick a goal and I will plan your days."
        excited: %1
        onTap: %2
    }
})")
                              .arg(excited ? QStringLiteral("true") : QStringLiteral("false"),
                                   withTap ? QStringLiteral("function() { taps += 1 }") : QStringLiteral("null"))
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/companion-test/Window.qml")));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window_) qWarning("%s", qPrintable(component.errorString()));
    }

    QQuickWindow* window() const { return window_.get(); }
    void resetTaps() const { window_->setProperty("taps", 0); }
    // Sets `speech.onTap` from a QML expression evaluated in the window ("null" to remove it).
    void setOnTap(const QString& action) const {
        QQmlExpression set(qmlContext(window_.get()), window_.get(), QStringLiteral("speech.onTap = ") + action);
        set.evaluate();
        QVERIFY(!set.hasError());
    }
    QQuickItem* speech() const { return window_->property("speech").value<QQuickItem*>(); }
    QQuickItem* item(const QString& name) const { return qttest::findItem(window_->contentItem(), name); }
    QQuickItem* robotView() const { return speech()->property("robot").value<QQuickItem*>(); }
    int taps() const { return window_->property("taps").toInt(); }
    QPoint robotCentre() const {
        QQuickItem* robot = item(QStringLiteral("tavRobot"));
        return robot->mapToScene(QPointF(robot->width() / 2, robot->height() / 2)).toPoint();
    }
    // `expression` evaluated with the robot area as its scope.
    // The pointer from the window's corner onto the robot (hover follows a change of position).
    void hoverRobot() const {
        QTest::mouseMove(window_.get(), QPoint(2, 2));
        QTest::qWait(50);  // a pause between two pointer moves, as a hand moves; no verdict waits on it
        QTest::mouseMove(window_.get(), robotCentre());
    }
    QVariant onRobot(const QString& expression) const {
        QQuickItem* robot = item(QStringLiteral("tavRobot"));
        QQmlExpression e(qmlContext(robot), robot, expression);
        return e.evaluate();
    }
    QObject* motion() const {
        const auto clocks = descendantsOfType(robotView(), "zorvy::TavMotionClock");
        return clocks.isEmpty() ? nullptr : clocks.first();
    }

private:
    std::unique_ptr<QQuickWindow> window_;
};

}  // namespace

class CompanionViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        qttest::prepareEngine(engine_);
        translator_.install(&engine_);
    }
    void cleanupTestCase() {
        tapScene_.reset();
        plainScene_.reset();
        QCoreApplication::removeTranslator(&translator_);
        Theme::setShared(nullptr);
    }
    void init() {
        AppLanguage::setCurrent(AppLanguage::english);
        translator_.languageChanged();
        theme_.setProperty("appearance", QStringLiteral("light"));
    }

    // Nothing of Qt Quick 3D's module loads until a robot is created; then the robot is the
    // whole scene: 20 shapes, the head pivot, a camera and two lights.
    void theRobotIsBuiltOnlyWithItsView() {
        {
            QQmlComponent plain(&engine_);
            plain.setData("import QtQuick\nimport Zorvy.Ui\nItem { width: Theme.dark ? 1 : 2 }", QUrl());
            std::unique_ptr<QObject> item(plain.create());
            QVERIFY2(item, qPrintable(plain.errorString()));
            QVERIFY(!quick3DModuleLoaded());
        }
        QVERIFY(!tapScene_);
        tapScene_ = std::make_unique<CompanionWindow>(engine_, true, false);
        CompanionWindow& scene = *tapScene_;
        QVERIFY(scene.window());
        QVERIFY(quick3DModuleLoaded());
        QQuickItem* view = scene.robotView();
        QVERIFY(view);
        QVERIFY(view->inherits("QQuick3DViewport"));

        QObject* robot = view->findChild<QObject*>(QStringLiteral("tav"));
        QVERIFY(robot);
        const QList<QObject*> shapes = descendantsOfType(robot, "QQuick3DModel");
        QCOMPARE(shapes.size(), 20);
        QObject* head = robot->findChild<QObject*>(QStringLiteral("head"));
        QVERIFY(head);
        QVERIFY(!head->inherits("QQuick3DModel"));
        QCOMPARE(descendantsOfType(head, "QQuick3DModel").size(), 4);  // shell, visor, two eyes
        QStringList names;
        for (QObject* shape : shapes) names << shape->objectName();
        QCOMPARE(names.count(QStringLiteral("eye")), 2);
        QCOMPARE(names.count(QStringLiteral("arm")), 2);
        QCOMPARE(names.count(QStringLiteral("foot")), 2);
        QCOMPARE(descendantsOfType(view, "QQuick3DAbstractLight").size(), 2);
        QCOMPARE(descendantsOfType(view, "QQuick3DPerspectiveCamera").size(), 1);
        // The robot moves: its frame loop advances the pose while it is shown.
        const QVector3D start = robot->property("position").value<QVector3D>();
        ZORVY_TRY_VERIFY(robot->property("position").value<QVector3D>() != start);
    }

    void aTapCallsOnTapOnceAndNothingWithoutOne() {
        {
            CompanionWindow& scene = shownScene(tapScene_, true);
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, scene.robotCentre());
            ZORVY_TRY_COMPARE(scene.taps(), 1);
            QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(scene.taps(), 1);
            // A click on the bubble is not a click on the robot.
            QQuickItem* bubble = scene.item(QStringLiteral("speechBubble"));
            QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                              bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint());
            QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(scene.taps(), 1);
        }
        {
            CompanionWindow& scene = shownScene(plainScene_, false);
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, scene.robotCentre());
            QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(scene.taps(), 0);
            // An action handed over later is the one the next click calls; taken away again,
            // clicks call nothing.
            scene.setOnTap(QStringLiteral("function() { taps += 10 }"));
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, scene.robotCentre());
            ZORVY_TRY_COMPARE(scene.taps(), 10);
            scene.setOnTap(QStringLiteral("null"));
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, scene.robotCentre());
            QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(scene.taps(), 10);
        }
    }

    void hoverGrowsTheRobotAndShowsTheHintOnlyWithAnAction() {
        struct Case {
            bool withTap;
            double hoveredScale;
            const char* tooltip;
        };
        const Case cases[] = {{true, 1.04, "Click Tav to chat with Zorvy AI"}, {false, 1.0, ""}};
        for (const Case& c : cases) {
            CompanionWindow& scene = c.withTap ? shownScene(tapScene_, true) : shownScene(plainScene_, false);
            QQuickItem* robot = scene.item(QStringLiteral("tavRobot"));
            QQuickItem* hint = scene.item(QStringLiteral("tapHint"));
            QVERIFY(hint);
            QCOMPARE(hint->isVisible(), c.withTap);
            QCOMPARE(scene.onRobot(QStringLiteral("ToolTip.text")).toString(), QString::fromUtf8(c.tooltip));

            scene.hoverRobot();
            ZORVY_TRY_VERIFY(scene.speech()->property("hovering").toBool());
            ZORVY_TRY_COMPARE(robot->scale(), c.hoveredScale);
            if (c.withTap) {
                ZORVY_TRY_COMPARE(hint->opacity(), 1.0);
                QCOMPARE(hint->property("text").toString(), QStringLiteral("Click me to chat"));
            }
            QTest::mouseMove(scene.window(), QPoint(2, 2));
            ZORVY_TRY_VERIFY(!scene.speech()->property("hovering").toBool());
            ZORVY_TRY_COMPARE(robot->scale(), 1.0);
            ZORVY_TRY_COMPARE(hint->opacity(), 0.0);
        }
    }

    void theAccessibleNameStaysEnglishWhileTheHintsFollowTheLanguage() {
        CompanionWindow scene(engine_, true, false);
        QVERIFY(scene.window());
        AppLanguage::setCurrent(AppLanguage::uzbek);
        translator_.languageChanged();
        QCOMPARE(scene.onRobot(QStringLiteral("Accessible.name")).toString(), QStringLiteral("Tav, your goal coach"));
        QCOMPARE(scene.onRobot(QStringLiteral("ToolTip.text")).toString(),
                 QStringLiteral("Zorvy AI bilan suhbatlashish uchun Tavni bosing"));
        QCOMPARE(scene.item(QStringLiteral("tapHint"))->property("text").toString(),
                 QStringLiteral("Suhbatlashish uchun meni bosing"));
    }

    // Built excited, the pace keeps its shortened sequence after calming down; built calm, it
    // keeps the plain one however excited it gets. Either way the live speed follows.
    void theBuildFactorIsFixedWhenTheRobotIsBuilt() {
        for (const bool builtExcited : {false, true}) {
            CompanionWindow scene(engine_, true, builtExcited);
            QVERIFY(scene.window());
            QObject* motion = scene.motion();
            QVERIFY(motion);
            const double factor = builtExcited ? 1.8 : 1.0;
            QCOMPARE(motion->property("buildFactor").toDouble(), factor);
            QCOMPARE(motion->property("excited").toBool(), builtExcited);
            scene.speech()->setProperty("excited", !builtExcited);
            QCOMPARE(scene.robotView()->property("excited").toBool(), !builtExcited);
            QCOMPARE(motion->property("excited").toBool(), !builtExcited);
            QCOMPARE(motion->property("buildFactor").toDouble(), factor);
        }
    }

    // The frame loop runs only while the robot is shown: hidden, the window draws no frames.
    void framesAreDrawnOnlyWhileTheRobotIsShown() {
        CompanionWindow& scene = shownScene(tapScene_, true);
        QSignalSpy frames(scene.window(), &QQuickWindow::frameSwapped);
        ZORVY_TRY_VERIFY(frames.count() >= 5);
        scene.speech()->setVisible(false);
        // The frame under way when the robot hid may still be drawn, late on a busy machine:
        // wait for a quiet second first; after it, no frame may follow.
        QVERIFY(QTest::qWaitFor([&] {
            frames.clear();
            QTest::qWait(1000);  // a pause: a second of frames sampled; the wait around it is the hang guard
            return frames.count() == 0;
        }, qttest::kHangGuardMs));
        QTest::qWait(2000);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(frames.count(), 0);
        scene.speech()->setVisible(true);
        ZORVY_TRY_VERIFY(frames.count() >= 5);
    }

    // The motion's clock asks for the frames: never more than 30 a second, and none while the
    // window is hidden or covered; shown again, the robot moves on from where it stood.
    void theRobotDrawsAtMostThirtyFramesASecondAndNoneUnseen() {
        CompanionWindow& scene = shownScene(tapScene_, true);
        QObject* motion = scene.motion();
        QVERIFY(motion);
        ZORVY_TRY_VERIFY(motion->property("running").toBool());
        const double rate = motion->property("framesPerSecond").toDouble();
        QVERIFY2(rate >= zorvy::TavMotionClock::minimumFramesPerSecond && rate <= 30, qPrintable(QString::number(rate)));
        QSignalSpy frames(scene.window(), &QQuickWindow::frameSwapped);
        QSignalSpy poses(motion, SIGNAL(poseChanged()));
        QElapsedTimer sampled;
        sampled.start();
        QTest::qWait(3000);  // a pause: three seconds of frames counted against the most allowed
        const double seconds = double(sampled.elapsed()) / 1000;
        QVERIFY2(frames.count() <= 30 * seconds + 2, qPrintable(QString::number(frames.count())));
        QVERIFY2(poses.count() <= 30 * seconds + 2, qPrintable(QString::number(poses.count())));
        QVERIFY(poses.count() > 0);

        scene.window()->hide();
        ZORVY_TRY_VERIFY(!motion->property("running").toBool());
        const QVector3D hiddenAt = scene.robotView()->findChild<QObject*>(QStringLiteral("tav"))->property("position").value<QVector3D>();
        poses.clear();
        QTest::qWait(1000);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(poses.count(), 0);
        QObject* robot = scene.robotView()->findChild<QObject*>(QStringLiteral("tav"));
        QCOMPARE(robot->property("position").value<QVector3D>(), hiddenAt);
        scene.window()->show();
        ZORVY_TRY_VERIFY(motion->property("running").toBool());
        ZORVY_TRY_VERIFY(robot->property("position").value<QVector3D>() != hiddenAt);

        // Covered whole by another window (the test's X server has no desktop to draw windows
        // apart), it stops too, and goes on once uncovered.
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QRasterWindow cover;
        cover.setFlag(Qt::FramelessWindowHint);
        cover.setGeometry(scene.window()->geometry().adjusted(-20, -20, 20, 20));
        cover.show();
        ZORVY_TRY_VERIFY(!motion->property("running").toBool());
        // The frame under way when it was covered may still be drawn: then a quiet second.
        QVERIFY(QTest::qWaitFor([&] {
            frames.clear();
            QTest::qWait(1000);  // a pause: a second of frames sampled; the wait around it is the hang guard
            return frames.count() == 0;
        }, qttest::kHangGuardMs));
        poses.clear();
        QTest::qWait(1000);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(frames.count(), 0);
        QCOMPARE(poses.count(), 0);
        cover.hide();
        ZORVY_TRY_VERIFY(motion->property("running").toBool());
        ZORVY_TRY_VERIFY(frames.count() > 0);
    }

    // The camera leaves a margin below the robot: its feet are drawn in every pose.
    void theFeetShowInEveryPose() {
        CompanionWindow& scene = shownScene(plainScene_, false);
        QQuickItem* robot = scene.item(QStringLiteral("tavRobot"));
        const QColor background = theme_.chat();
        const auto drawn = [&](const QColor& c) {
            return qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                       qAbs(c.blue() - background.blue()) > 30;
        };
        QElapsedTimer along;
        along.start();
        int poses = 0;
        while (along.elapsed() < 7000 || poses < 8) {
            const QImage shot = scene.window()->grabWindow();
            QVERIFY(!shot.isNull());
            const qreal dpr = shot.devicePixelRatio();
            const QRect area = (QRectF(robot->mapRectToScene(robot->boundingRect()).topLeft() * dpr,
                                       robot->mapRectToScene(robot->boundingRect()).size() * dpr))
                                   .toRect();
            int lowest = -1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (drawn(shot.pixelColor(x, y))) lowest = y;
            QVERIFY2(lowest > area.top() + area.height() / 2, "the robot is drawn");
            QVERIFY2(lowest < area.bottom() - 1,
                     qPrintable(QStringLiteral("the lowest drawn row %1 of %2").arg(lowest).arg(area.bottom())));
            ++poses;
            QTest::qWait(400);  // a pause between grabs, so that they meet different poses
        }
    }

    // A window whose robot goes and comes back, as the goals pages come and go in the main
    // window: every robot made there is lit by the lighting prefiltered when the program was
    // built (none prefilters it again) and draws its frames, the earlier robots' views gone,
    // whether a frame was drawn between the two or not.
    void aRobotMadeAgainInTheSameWindowTakesThePrefilteredLighting() {
        // The engine says so when a view cannot read the file.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Ff]ailed to load")));
        QString error;
        std::unique_ptr<QQuickWindow> window = loaderWindow(engine_, QStringLiteral("Again"), error);
        QVERIFY2(window, qPrintable(error));
        window->raise();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject* loader = window->property("loader").value<QObject*>();
        QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
        // Rounds 1 and 3 draw a frame without a robot between the two; round 2 replaces the
        // robot in one go (the old view goes in the same turn as the new one comes).
        for (int round = 0; round < 4; ++round) {
            if (round > 0) {
                loader->setProperty("active", false);
                if (round != 2) {
                    ZORVY_TRY_VERIFY(!qttest::findItem(window->contentItem(), QStringLiteral("tavRobot")));
                    frames.clear();
                    window->update();
                    ZORVY_TRY_VERIFY(frames.count() > 0);
                }
                loader->setProperty("active", true);
            }
            ZORVY_TRY_VERIFY(qttest::findItem(window->contentItem(), QStringLiteral("tavRobot")));
            ZORVY_TRY_COMPARE(viewsIn(*window).size(), 1);
            const auto views = viewsIn(*window);
            auto* environment = views.first()->property("environment").value<QObject*>();
            QVERIFY(environment);
            auto* probe = environment->property("lightProbe").value<QObject*>();
            QVERIFY(probe);
            QCOMPARE(probe->property("source").toUrl().fileName(), QStringLiteral("tavprobe.ktx"));
            frames.clear();
            ZORVY_TRY_VERIFY(frames.count() >= 5);
        }
    }

    // The goals pages go while the render thread is still drawing the frame that holds their
    // robot, as a click on the chat pane can make them go: the robot's view (whose materials
    // that frame reads) outlives the frame, leaves the window at once and is deleted once the
    // window has synchronised a frame without it. Many times over, under the sanitizers: the
    // render thread, at the start of such a frame (synchronised, not yet prepared), has the
    // interface thread take the pages away and waits for it.
    void aRobotGoingWhileItsFrameIsDrawnOutlivesTheFrame() {
        // Made before the window, so they outlive it; the render thread is let go however the
        // test ends.
        std::atomic<bool> armed{false}, gone{false};
        struct LetGo {
            std::atomic<bool>& gone;
            ~LetGo() { gone.store(true); }
        };
        QString error;
        std::unique_ptr<QQuickWindow> window = loaderWindow(engine_, QStringLiteral("Going"), error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject* loader = window->property("loader").value<QObject*>();
        QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
        const LetGo letGo{gone};
        QPointer<QQuickItem> view;
        bool outlived = false, leftTheWindow = false;
        const auto takeThePagesAway = [&] {
            loader->setProperty("active", false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            outlived = !view.isNull();
            leftTheWindow = !view || (!view->window() && !view->isVisible());
            gone.store(true);
        };
        connect(window.get(), &QQuickWindow::beforeRendering, window.get(), [&] {
            if (!armed.exchange(false)) return;
            QMetaObject::invokeMethod(window.get(), takeThePagesAway, Qt::QueuedConnection);
            QElapsedTimer waited;
            waited.start();
            while (!gone.load() && waited.elapsed() < qttest::kHangGuardMs)
                QThread::msleep(1);  // a pause: the render thread waits for the interface thread
        }, Qt::DirectConnection);
        for (int round = 0; round < 12; ++round) {
            ZORVY_TRY_VERIFY(viewsIn(*window).size() == 1);
            frames.clear();
            ZORVY_TRY_VERIFY(frames.count() >= 2);
            view = viewsIn(*window).constFirst();
            gone.store(false);
            armed.store(true);
            window->update();
            ZORVY_TRY_VERIFY(gone.load());
            QVERIFY2(outlived, "the robot's view was deleted while its frame was being drawn");
            QVERIFY(leftTheWindow);
            // Deleted once a frame without it was synchronised.
            ZORVY_TRY_VERIFY(!view);
            loader->setProperty("active", true);
        }
        frames.clear();
        ZORVY_TRY_VERIFY(frames.count() >= 2);
    }

    // Pages made before they join the window, as the program's panes are: their robot, once
    // they go, still waits for a frame without it before it is deleted.
    void aRobotMadeBeforeItsWindowStillOutlivesTheFrame() {
        QQmlComponent window(&engine_);
        window.setData(R"(import QtQuick
import Zorvy.Ui
Window { width: 320; height: 300; visible: true; color: Theme.chat })",
                       QUrl(QStringLiteral("qrc:/companion-test/Later.qml")));
        std::unique_ptr<QQuickWindow> shown(qobject_cast<QQuickWindow*>(window.create()));
        QVERIFY2(shown, qPrintable(window.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QQmlComponent pages(&engine_);
        pages.setData(R"(import QtQuick
import Zorvy.Ui
GoalCompanion { width: 280; line: "Ready when you are." })",
                      QUrl(QStringLiteral("qrc:/companion-test/LaterPages.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(pages.create()));
        QVERIFY2(page, qPrintable(pages.errorString()));
        QVERIFY(!page->window());
        page->setParentItem(shown->contentItem());
        QSignalSpy frames(shown.get(), &QQuickWindow::frameSwapped);
        ZORVY_TRY_VERIFY(viewsIn(*shown).size() == 1 && frames.count() >= 2);
        const QPointer<QQuickItem> view = viewsIn(*shown).constFirst();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(view, "the robot's view was deleted before a frame without it");
        QVERIFY(!view->window() && !view->isVisible());
        ZORVY_TRY_VERIFY(!view);
    }

    // Once a robot went, the heap's free pages are given back a second later, once for the
    // robots that went together; none while a robot stays; also for robots of a hidden window.
    void robotsGoingGiveTheirMemoryBack() {
        QString error;
        std::unique_ptr<QQuickWindow> window = loaderWindow(engine_, QStringLiteral("GivingBack"), error,
                                                            QStringLiteral(R"(Column {
            GoalCompanion { width: 280; line: "One." }
            GoalCompanion { width: 280; line: "Two." }
        })"));
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ZORVY_TRY_VERIFY(viewsIn(*window).size() == 2);
        QTest::qWait(1300);  // a pause: what the cases before left going is given back by now
        const int before = CompanionViews::heapTrims();
        QTest::qWait(1300);  // a pause: longer than the delay, and no robot went
        QCOMPARE(CompanionViews::heapTrims(), before);
        window->property("loader").value<QObject*>()->setProperty("active", false);
        ZORVY_TRY_VERIFY(CompanionViews::heapTrims() == before + 1);
        QTest::qWait(1300);  // a pause: a second one would have come by now
        QCOMPARE(CompanionViews::heapTrims(), before + 1);
        // Also when they go with their window hidden (the wizard closing).
        window->property("loader").value<QObject*>()->setProperty("active", true);
        ZORVY_TRY_VERIFY(viewsIn(*window).size() == 2);
        window->hide();
        window->property("loader").value<QObject*>()->setProperty("active", false);
        ZORVY_TRY_VERIFY(CompanionViews::heapTrims() == before + 2);
    }

    // A robot that goes just before its window does (the program closing on the goals
    // page): the view, waiting for a frame without it, goes with the window, the window
    // telling of it as it is destroyed.
    void aRobotGoingAsItsWindowGoesGoesWithIt() {
        QString error;
        std::unique_ptr<QQuickWindow> window = loaderWindow(engine_, QStringLiteral("Closing"), error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ZORVY_TRY_VERIFY(viewsIn(*window).size() == 1);
        const QPointer<QQuickItem> view = viewsIn(*window).constFirst();
        // No frame between the robot going and the window.
        window->property("loader").value<QObject*>()->setProperty("active", false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view);
        window.reset();
        QVERIFY(!view);
    }

    void screenshotsInBothLooks() {
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
        QVERIFY(QDir().mkpath(folder));
        // One window switched from the light look to the dark one, as the program switches.
        CompanionWindow& scene = shownScene(tapScene_, true);
        for (const char* look : {"light", "dark"}) {
            theme_.setProperty("appearance", QString::fromLatin1(look));
            QTest::mouseMove(scene.window(), QPoint(2, 2));
            ZORVY_TRY_COMPARE(scene.item(QStringLiteral("tapHint"))->opacity(), 0.0);
            scene.hoverRobot();
            ZORVY_TRY_COMPARE(scene.item(QStringLiteral("tapHint"))->opacity(), 1.0);
            // The hovered robot as it stays: the hint shown and, after its delay, the tool tip.
            ZORVY_TRY_VERIFY(scene.onRobot(QStringLiteral("ToolTip.toolTip.opened")).toBool());
            QTest::qWait(300);  // a pause before the picture; the tool tip is already open
            const QImage shot = scene.window()->grabWindow();
            QVERIFY(!shot.isNull());
            const QString path = folder + QStringLiteral("/companion-%1.png").arg(QString::fromLatin1(look));
            QVERIFY(shot.save(path));
            qInfo("screenshot: %s", qPrintable(path));
            // The robot's view is transparent: its corners show the window's own colour; its
            // middle shows the robot.
            const qreal dpr = shot.devicePixelRatio();
            QQuickItem* robot = scene.item(QStringLiteral("tavRobot"));
            const QPointF corner = robot->mapToScene(QPointF(3, 3));
            const QColor background = theme_.chat();
            const QColor cornerPixel = shot.pixelColor((corner * dpr).toPoint());
            QVERIFY2(qAbs(cornerPixel.red() - background.red()) <= 2 && qAbs(cornerPixel.blue() - background.blue()) <= 2,
                     qPrintable(cornerPixel.name()));
            int robotPixels = 0;
            const QPoint centre = scene.robotCentre();
            for (int dx = -30; dx <= 30; dx += 3) {
                for (int dy = -40; dy <= 40; dy += 4) {
                    const QColor c = shot.pixelColor(((QPointF(centre) + QPointF(dx, dy)) * dpr).toPoint());
                    if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                            qAbs(c.blue() - background.blue()) > 30)
                        ++robotPixels;
                }
            }
            QVERIFY2(robotPixels > 50, qPrintable(QString::number(robotPixels)));
        }
    }

private:
    // The shared window in `slot`, built (with or without an action) on first use, shown on top,
    // with no taps counted and the pointer off the robot.
    CompanionWindow& shownScene(std::unique_ptr<CompanionWindow>& slot, bool withTap) {
        if (!slot) slot = std::make_unique<CompanionWindow>(engine_, withTap, false);
        [&] {
            // On top of the suite's other windows (all in the same place): a covered robot stands still.
            slot->window()->raise();
            QVERIFY(QTest::qWaitForWindowExposed(slot->window()));
            // Over the robot and off it again: whatever the pointer did before, it has left.
            slot->hoverRobot();
            ZORVY_TRY_VERIFY(slot->speech()->property("hovering").toBool());
            QTest::mouseMove(slot->window(), QPoint(2, 2));
            ZORVY_TRY_VERIFY(!slot->speech()->property("hovering").toBool());
            ZORVY_TRY_COMPARE(slot->item(QStringLiteral("tavRobot"))->scale(), 1.0);
        }();
        slot->resetTaps();
        return *slot;
    }

    Theme theme_{nullptr};
    QQmlEngine engine_;
    AppTranslator translator_;
    // Declared after the engine, so destroyed before it.
    std::unique_ptr<CompanionWindow> tapScene_;
    std::unique_ptr<CompanionWindow> plainScene_;
};

}  // namespace zorvy

// The robot draws through OpenGL: Mesa's software rasteriser under the test's X server.
int main(int argc, char* argv[]) {
    zorvy::qttest::drawThroughSoftwareOpenGL();
    return zorvy::qttest::screenshotSuiteMain<zorvy::CompanionViewTests>(argc, argv);
}

#include "CompanionViewTests.moc"
