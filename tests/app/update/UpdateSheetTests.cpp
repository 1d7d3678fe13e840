// The update sheet and the window's update hooks under a real X server (Xvfb): the release
// notes rules, the phase rows, buttons and Escape while busy, skip() on every close, the
// failed-update notice; a screenshot of the failed offer is kept in the test-output folder.
#include "app/controls/Theme.h"
#include "app/update/AppUpdateController.h"
#include "common/Environment.h"
#include "common/Sha256.h"
#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"

#include "BundleFixture.h"
#include "QtTestSupport.h"
#include "UpdateServerFixture.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;


class Scene {
public:
    explicit Scene(const std::string& notes, int downloadDelay = 0) : server(tmp.path()) {
        env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
        env.setHome(tmp.path());
        installed = tmp.path() / "apps/Zorvy AI.app";
        makeBundle(installed);
        UpdateManifest m;
        m.updateAvailable = true;
        m.latestVersion = "1.1";
        m.latestBuild = "2";
        m.downloadURL = server.url("/update.zip");
        m.sha256 = std::string(64, 'a');
        m.sizeBytes = 4;
        m.releaseNotes = notes;
        m.minimumSystemVersion = "2.0";
        manifest = m.encode();
        UpdateServerFixture::Answer archive{200, "zip!"};
        archive.delayMilliseconds = downloadDelay;
        server.answer("/update.zip", archive);
    }

    // The controller, its first check answered with the manifest (or nothing), and the
    // window with the hooks.
    bool start(bool offer = true) {
        if (offer) server.answer("/update/", {200, manifest});
        AppUpdateContext context;
        context.environment = &env;
        context.settings.baseAddress = server.url("/update/");
        context.settings.certificateAuthorityFile = server.caFile();
        context.executable = installed / "Contents/Linux/ZorvyAI";
        context.arguments = {"ZorvyAI"};
        context.gate = &gate;
        context.log = [](int, const std::string&) {};
        context.terminate = [] {};
        controller = std::make_unique<AppUpdateController>(std::move(context));
        qttest::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Zorvy.Ui\nWindow { id: w; width: 900; height: 700; visible: true\n"
                          "  property AppUpdateController updates\n  UpdateHooks { updates: w.updates; mainWindow: w } }",
                          QUrl("qrc:/test/UpdateScene.qml"));
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"updates", QVariant::fromValue(controller.get())}})));
        if (!window) {
            qWarning() << component.errors();
            return false;
        }
        QSignalSpy done(controller.get(), &AppUpdateController::checkFinished);
        return done.count() > 0 || done.wait(zorvy::qttest::kHangGuardMs);
    }
    QQuickWindow* sheet() const { return window->findChild<QQuickWindow*>("updateSheet"); }
    QQuickItem* item(const char* name) const {
        QQuickWindow* s = sheet();
        return s ? qttest::findItem(s->contentItem(), name) : nullptr;
    }
    bool visible(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    bool enabled(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isEnabled();
    }

    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    UpdateServerFixture server;
    UpdateLaunchGate gate;
    fs::path installed;
    std::string manifest;
    QQmlEngine engine;
    std::unique_ptr<AppUpdateController> controller;
    std::unique_ptr<QQuickWindow> window;
};

}  // namespace

class UpdateSheetTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::setShared(&theme_); }
    void cleanupTestCase() { Theme::setShared(nullptr); }
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void releaseNotesRules_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("shown");
        QTest::newRow("only blanks and line breaks") << " \n\t\n " << false;
        QTest::newRow("a leading blank line is kept") << "\nFirst line" << true;
        QTest::newRow("Markdown shown as typed") << "**bold** and `code`" << true;
    }
    void releaseNotesRules() {
        QFETCH(QString, notes);
        QFETCH(bool, shown);
        Scene scene(notes.toStdString());
        QVERIFY(scene.start());
        ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isVisible());
        QCOMPARE(scene.visible("releaseNotesBlock"), shown);
        if (shown) {
            QCOMPARE(scene.item("releaseNotes")->property("text").toString(), notes);
            QCOMPARE(scene.item("releaseNotesHeading")->property("text").toString(), QStringLiteral("What\u2019s new"));
        }
        // Ready: neither a progress row nor a failure box.
        QVERIFY(!scene.visible("updateProgressRow"));
        QVERIFY(!scene.visible("updateFailureBox"));
        QVERIFY(scene.visible("updateVersionLine"));
        QCOMPARE(scene.item("updateTitle")->property("text").toString(), QString("A Zorvy AI update is available"));
    }

    void withoutAManifestUpdateIsDisabledAndSkipCloses() {
        Scene scene("notes");
        QVERIFY(scene.start(false));
        scene.controller->setPresented(true);
        ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isVisible());
        QVERIFY(!scene.visible("updateVersionLine"));
        QVERIFY(!scene.enabled("updateButton"));
        QVERIFY(scene.enabled("skipButton"));
        // The sheet had the keyboard (a click on an unmanaged window gives it); once it closes
        // the main window has it again, as no window manager hands it back.
        scene.sheet()->requestActivate();
        ZORVY_TRY_VERIFY(QGuiApplication::focusWindow() == scene.sheet());
        QMetaObject::invokeMethod(scene.item("skipButton"), "clicked");
        ZORVY_TRY_VERIFY(!scene.sheet()->isVisible());
        QVERIFY(!scene.controller->isPresented());
        ZORVY_TRY_VERIFY(QGuiApplication::focusWindow() == scene.window.get());
    }

    // A window manager may keep the sheet at another height than it asks for (openbox keeps
    // the first one): at every height the buttons stay inside the window and take clicks.
    void theButtonsTakeClicksAtEveryHeight_data() {
        QTest::addColumn<int>("height");
        QTest::newRow("the first size a window manager kept") << 126;
        QTest::newRow("taller than the content") << 600;
    }
    void theButtonsTakeClicksAtEveryHeight() {
        QFETCH(int, height);
        Scene scene("Faster downloads.\nA clearer sheet.\nAnd more.");
        QVERIFY(scene.start());
        ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isExposed());
        QQuickWindow* sheet = scene.sheet();
        QVERIFY2(sheet->minimumHeight() <= height, qPrintable(QString::number(sheet->minimumHeight())));
        QVERIFY(sheet->maximumHeight() > sheet->minimumHeight());
        sheet->resize(sheet->width(), height);
        ZORVY_TRY_COMPARE(sheet->height(), height);
        // The window's own height can change before its resize reaches the content.
        ZORVY_TRY_COMPARE(sheet->contentItem()->height(), qreal(height));
        for (const char* name : {"skipButton", "updateButton"}) {
            QQuickItem* button = scene.item(name);
            const QRectF inWindow = button->mapRectToScene(button->boundingRect());
            QVERIFY2(inWindow.top() >= 0 && inWindow.bottom() <= height,
                     qPrintable(QStringLiteral("%1 at %2..%3").arg(name).arg(inWindow.top()).arg(inWindow.bottom())));
        }
        QQuickItem* skip = scene.item("skipButton");
        QTest::mouseClick(sheet, Qt::LeftButton, {}, skip->mapToScene(skip->boundingRect().center()).toPoint());
        ZORVY_TRY_VERIFY(!scene.controller->isPresented());
    }

    void busyBlocksButtonsAndEscapeThenTheFailureShowsAndEveryCloseSkips() {
        Scene scene("Faster downloads.\nA clearer sheet.", 2000);
        QVERIFY(scene.start());
        ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isExposed());
        // The sheet's keys are window shortcuts: they act only while the sheet is the focus
        // window, which a busy machine may make it well after it is drawn.
        QSignalSpy done(scene.controller.get(), &AppUpdateController::installFinished);
        QVERIFY(zorvy::qttest::pressInFocus(*scene.sheet(), Qt::Key_Return));  // the default button
        ZORVY_TRY_VERIFY(scene.controller->isBusy() || done.count() > 0);
        if (scene.controller->isBusy()) {
            QVERIFY(scene.visible("updateProgressRow"));
            // The spinner has its whole 18 × 18 to draw in.
            auto* spinner = qvariant_cast<QQuickItem*>(scene.item("updateSpinner")->property("contentItem"));
            QVERIFY(spinner);
            QVERIFY2(spinner->width() >= 16 && spinner->height() >= 16,
                     qPrintable(QStringLiteral("drawn in %1 × %2").arg(spinner->width()).arg(spinner->height())));
            QVERIFY(!scene.enabled("skipButton"));
            QVERIFY(!scene.enabled("updateButton"));
            QVERIFY(zorvy::qttest::pressInFocus(*scene.sheet(), Qt::Key_Escape));
            scene.sheet()->close();  // interactive dismissal is blocked too
            QVERIFY(scene.controller->isPresented());
            QVERIFY(scene.sheet()->isVisible());
        }
        QVERIFY(done.count() > 0 || done.wait(zorvy::qttest::kHangGuardMs));
        QVERIFY(scene.controller->isFailed());
        ZORVY_TRY_VERIFY(scene.visible("updateFailureBox"));
        QVERIFY(scene.enabled("skipButton"));
        QVERIFY(scene.enabled("updateButton"));

        QTest::qWait(200);  // a pause before the picture: the window settles
        const QImage shot = scene.sheet()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(shot.save(folder + "/update-sheet-failed.png"));
        qInfo("screenshot: %s/update-sheet-failed.png", qPrintable(folder));
        // The failure text fits inside the box.
        QQuickItem* text = scene.item("updateFailureText");
        QQuickItem* box = scene.item("updateFailureBox");
        QVERIFY(text->mapToItem(box, QPointF(0, text->height())).y() <= box->height());

        // Closing the window itself is a skip.
        scene.sheet()->close();
        ZORVY_TRY_VERIFY(!scene.controller->isPresented());
        QVERIFY(!scene.controller->hasManifest());
    }

    void theFailedUpdateNoticeIsDismissedWithOK() {
        Scene scene("notes");
        zorvy::testing::writeFile(scene.tmp.path() / "data/ai.zorvy.mac/UpdateFailure.txt", "It failed.\n");
        QVERIFY(scene.start(false));
        QQuickItem* notice = nullptr;
        ZORVY_TRY_VERIFY((notice = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeText")) &&
                                     notice->isVisible());
        QCOMPARE(notice->property("text").toString(), QString("It failed.\n"));
        QQuickItem* ok = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeOK");
        QVERIFY(ok);
        QCOMPARE(ok->property("text").toString(), QString("OK"));
        QMetaObject::invokeMethod(ok, "clicked");
        ZORVY_TRY_VERIFY(!notice->isVisible());
        QVERIFY(!scene.controller->hasRecoveredFailure());
        QVERIFY(!fs::exists(scene.tmp.path() / "data/ai.zorvy.mac/UpdateFailure.txt"));
    }

    // The notice is read again when the interface language changes while it shows.
    void theNoticeFollowsTheInterfaceLanguage() {
        Scene scene("notes");
        UserDefaults defaults(scene.tmp.path() / "defaults.json");
        UserDefaults::setStandard(&defaults);
        struct Reset {
            ~Reset() { UserDefaults::setStandard(nullptr); }
        } reset;
        zorvy::testing::writeFile(scene.tmp.path() / "data/ai.zorvy.mac/UpdateFailure.txt",
                                  "Zorvy AI could not finish installing its update. Boom.\n");
        QVERIFY(scene.start(false));
        QQuickItem* notice = nullptr;
        ZORVY_TRY_VERIFY((notice = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeText")) &&
                                     notice->isVisible());
        QCOMPARE(notice->property("text").toString(), QString("Zorvy AI could not finish installing its update. Boom.\n"));
        AppLanguage::setCurrent(AppLanguage::russian, defaults);
        scene.controller->languageChanged();
        QCOMPARE(notice->property("text").toString(),
                 QStringLiteral("Zorvy AI не удалось завершить установку обновления. Boom.\n"));
        AppLanguage::setCurrent(AppLanguage::english, defaults);
        scene.controller->languageChanged();
        QCOMPARE(notice->property("text").toString(), QString("Zorvy AI could not finish installing its update. Boom.\n"));
    }

    // After a rolled-back update the failure notice comes first, alone, in each appearance;
    // OK dismisses it. The build that failed is not offered again, a newer one then is.
    void afterARollbackTheNoticeComesAloneAndTheFailedBuildIsNotOfferedAgain_data() {
        QTest::addColumn<QString>("failedBuild");
        QTest::addColumn<bool>("offeredAfterwards");
        QTest::addColumn<QString>("picture");
        QTest::newRow("the offer is the build that failed") << "1.1\n2\n" << false << "same";
        QTest::newRow("the offer is newer than the one that failed") << "1.1\n1\n" << true << "newer";
    }
    void afterARollbackTheNoticeComesAloneAndTheFailedBuildIsNotOfferedAgain() {
        QFETCH(QString, failedBuild);
        QFETCH(bool, offeredAfterwards);
        QFETCH(QString, picture);
        for (const char* look : {"light", "dark"}) {
            theme_.setAppearance(QString::fromLatin1(look));
            Scene scene("notes");
            const fs::path support = scene.tmp.path() / "data/ai.zorvy.mac";
            zorvy::testing::writeFile(support / "UpdateFailure.txt", "Zorvy AI could not finish installing its update.");
            zorvy::testing::writeFile(support / "UpdateFailedBuild.txt", failedBuild.toStdString());
            QVERIFY(scene.start());
            QVERIFY(QTest::qWaitForWindowExposed(scene.window.get()));
            QQuickItem* ok = nullptr;
            ZORVY_TRY_VERIFY((ok = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeOK")) &&
                             ok->isVisible());
            // Alone: no sheet over it, whatever the check found.
            QVERIFY(!scene.sheet() || !scene.sheet()->isVisible());
            QVERIFY(!scene.controller->isPresented());
            QTest::qWait(200);  // a pause before the picture: the notice settles
            const QImage shot = scene.window->grabWindow();
            const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(shot.save(folder + QStringLiteral("/update-failure-notice-%1-%2.png").arg(picture, QLatin1String(look))));
            // The notice's own background follows the appearance.
            QQuickItem* text = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeText");
            const QPointF inside = text->mapToScene({-4, text->height() / 2}) * shot.devicePixelRatio();
            const QColor background = shot.pixelColor(inside.toPoint());
            QVERIFY2(QLatin1String(look) == QLatin1String("dark") ? background.lightnessF() < 0.35
                                                                   : background.lightnessF() > 0.8,
                     qPrintable(background.name()));
            // The text reads against it, the footer has the same background, and the notice is
            // about as wide as its text.
            const bool dark = QLatin1String(look) == QLatin1String("dark");
            const QRect textRect =
                QRectF(text->mapToScene({0, 0}) * shot.devicePixelRatio(),
                       QSizeF(text->width(), text->height()) * shot.devicePixelRatio()).toRect();
            qreal contrast = 0;
            for (int y = textRect.top(); y <= textRect.bottom(); ++y)
                for (int x = textRect.left(); x <= textRect.right(); ++x)
                    contrast = std::max<qreal>(contrast, std::abs(shot.pixelColor(x, y).lightnessF() - background.lightnessF()));
            QVERIFY2(contrast > 0.5, qPrintable(QStringLiteral("text contrast %1").arg(contrast)));
            QQuickItem* footer = qttest::findItem(scene.window->contentItem(), "updateFailureNoticeFooter");
            QVERIFY(footer);
            const QColor footerColour =
                shot.pixelColor((footer->mapToScene({6, footer->height() / 2}) * shot.devicePixelRatio()).toPoint());
            QVERIFY2(dark ? footerColour.lightnessF() < 0.35 : footerColour.lightnessF() > 0.8,
                     qPrintable(footerColour.name()));
            QVERIFY2(footer->width() <= 480, qPrintable(QString::number(footer->width())));
            // OK takes the click.
            QTest::mouseClick(scene.window.get(), Qt::LeftButton, {},
                              ok->mapToScene(ok->boundingRect().center()).toPoint());
            ZORVY_TRY_VERIFY(!ok->isVisible());
            QVERIFY(!scene.controller->hasRecoveredFailure());
            QVERIFY(!fs::exists(support / "UpdateFailure.txt"));
            if (offeredAfterwards) {
                ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isVisible());
                QCOMPARE(scene.controller->latestBuild(), QStringLiteral("2"));
            } else {
                QVERIFY(!scene.controller->isPresented());
                QVERIFY(!scene.controller->hasManifest());
                QTest::qWait(200);  // a pause: the sheet must not appear
                QVERIFY(!scene.sheet() || !scene.sheet()->isVisible());
            }
        }
        theme_.setAppearance(QStringLiteral("system"));
    }

private:
    Theme theme_{nullptr};
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::UpdateSheetTests>(argc, argv); }
#include "UpdateSheetTests.moc"
