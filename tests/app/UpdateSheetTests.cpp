// The update sheet and the window's update hooks under a real X server (Xvfb): the release
// notes rules, the phase rows, buttons and Escape while busy, skip() on every close, the
// failed-update notice; a screenshot of the failed offer is kept in the test-output folder.
#include "app/AppUpdateController.h"
#include "app/Theme.h"
#include "common/Environment.h"
#include "common/Sha256.h"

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
        if (shown) QCOMPARE(scene.item("releaseNotes")->property("text").toString(), notes);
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
        QMetaObject::invokeMethod(scene.item("skipButton"), "clicked");
        ZORVY_TRY_VERIFY(!scene.sheet()->isVisible());
        QVERIFY(!scene.controller->isPresented());
    }

    void busyBlocksButtonsAndEscapeThenTheFailureShowsAndEveryCloseSkips() {
        Scene scene("Faster downloads.\nA clearer sheet.", 2000);
        QVERIFY(scene.start());
        ZORVY_TRY_VERIFY(scene.sheet() && scene.sheet()->isExposed());
        // The sheet's keys are window shortcuts: they act only once the sheet is the active
        // window, which a busy machine may make it well after it is drawn.
        QVERIFY(QTest::qWaitForWindowActive(scene.sheet(), zorvy::qttest::kHangGuardMs));
        QSignalSpy done(scene.controller.get(), &AppUpdateController::installFinished);
        QTest::keyClick(scene.sheet(), Qt::Key_Return);  // the default button
        ZORVY_TRY_VERIFY(scene.controller->isBusy() || done.count() > 0);
        if (scene.controller->isBusy()) {
            QVERIFY(scene.visible("updateProgressRow"));
            QVERIFY(!scene.enabled("skipButton"));
            QVERIFY(!scene.enabled("updateButton"));
            QTest::keyClick(scene.sheet(), Qt::Key_Escape);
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

private:
    Theme theme_{nullptr};
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::UpdateSheetTests>(argc, argv); }
#include "UpdateSheetTests.moc"
