// The program itself (the build's ZorvyAI) under a private X server, clicked and typed into
// with xdotool as a user would: signed in against the scripted website, with the tiny
// generated model in its Models folder, it opens a chat that holds TeX (as root the web
// engine starts without its sandbox and the program stays up), attaches three images
// through its own image chooser, and closes without one QML warning. Where to click is read
// from the same window opened in this process over the same data home.
#include "app/QuickFilePanels.h"
#include "app/Theme.h"
#include "app/WindowActions.h"
#include "common/JSONText.h"

#include "ChatViewModelFixture.h"
#include "FirstLaunchWebsite.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using qttest::ChatViewModelFixture;

constexpr const char* kChatTitle = "Integral";
// The images' colours: found nowhere else in the window.
const QColor kImageColours[] = {QColor(250, 0, 200), QColor(0, 250, 200), QColor(250, 200, 0)};

fs::path tinyModelFolder() {
    return fs::path(qEnvironmentVariable("ZORVY_TEST_BINARY_DIR").toStdString()) / "test-models" /
           "zorvy_tiny_chain_model";
}

std::string machineId() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    return id.empty() ? std::string("0123456789abcdef0123456789abcdef") : id;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QPoint centre(QQuickItem* item) { return item->mapToScene(item->boundingRect().center()).toPoint(); }

int count(const QImage& shot, const QColor& colour) {
    int found = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor p = shot.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) < 12 && std::abs(p.green() - colour.green()) < 12 &&
                std::abs(p.blue() - colour.blue()) < 12)
                ++found;
        }
    return found;
}

// Asks the window `id` to close, as a window manager's close button does.
void requestClose(quint32 id) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) return;
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    xcb_disconnect(connection);
}

}  // namespace

class ProgramTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        WindowActions::setShared(&actions_);
        QVERIFY2(!run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v xdotool")}).isEmpty(),
                 "xdotool is installed (scripts/setup)");
    }
    void cleanupTestCase() {
        Theme::setShared(nullptr);
        WindowActions::setShared(nullptr);
    }

    void mathChatImagesAndCloseInTheRealProgram() {
        ChatViewModelFixture f;
        f.env.setMachineId(machineId());
        f.env.setPhysicalMemory(16ull << 30);
        qttest::acceptSignIn(f, "ada@example.com", "Ada");
        const fs::path models = f.env.dataHome() / "Zorvy AI" / "Models" / "zorvy_tiny_chain_model";
        fs::create_directories(models);
        fs::copy(tinyModelFolder(), models, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path pictures = f.root() / "Holiday pictures";
        fs::create_directories(pictures);
        const char* names[] = {"a.png", "b.png", "c.png"};
        for (int i = 0; i < 3; ++i) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(kImageColours[i]);
            QVERIFY(image.save(QString::fromStdString((pictures / names[i]).string())));
        }

        // Signed in, with one saved chat that holds display math.
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        vm.setAuthEmail(QStringLiteral("ada@example.com"));
        vm.setAuthPassword(QStringLiteral("correct horse"));
        vm.login();
        QTRY_VERIFY_WITH_TIMEOUT(vm.isSignedIn(), qttest::kHangGuardMs);
        const Json messages = Json::array(
            {Json{{"id", "0d6c1f6e-0000-4000-8000-000000000001"}, {"role", "user"}, {"content", "What is the integral?"},
                  {"createdAt", "2026-12-16T09:00:00Z"}, {"updatedAt", "2026-12-16T09:00:00Z"},
                  {"imagePaths", Json::array()}},
             Json{{"id", "0d6c1f6e-0000-4000-8000-000000000002"}, {"role", "assistant"},
                  {"content", "It is\n\n$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\nas the area shows."},
                  {"createdAt", "2026-12-16T09:00:01Z"}, {"updatedAt", "2026-12-16T09:00:01Z"},
                  {"imagePaths", Json::array()}}});
        vm.runtime().saveChat("0d6c1f6e-0000-4000-8000-0000000000c1", kChatTitle, JSONText::encode(messages), "").get();
        vm.setChats(vm.runtime().chats().get());

        // Where the controls are, from the same window over the same data.
        std::map<QString, QPoint> at;
        {
            QuickFilePanels panels;
            QQmlApplicationEngine engine;
            qttest::prepareEngine(engine);
            engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)},
                                         {QStringLiteral("filePanels"), QVariant::fromValue(&panels)}});
            engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/qml/Main.qml")));
            QVERIFY(!engine.rootObjects().isEmpty());
            auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
            QVERIFY(window && QTest::qWaitForWindowExposed(window));
            auto item = [&](const QString& name) { return qttest::findItem(window->contentItem(), name); };
            QTRY_VERIFY_WITH_TIMEOUT(vm.isModelReady(), qttest::kHangGuardMs);
            // The saved chat's row, under Today or (past midnight of the test's zone) Recents.
            auto chatRow = [&] {
                QQuickItem* row = item(QStringLiteral("chatRow:today:") + kChatTitle);
                return row ? row : item(QStringLiteral("chatRow:recents:") + kChatTitle);
            };
            vm.setChats(vm.runtime().chats().get());
            QTRY_VERIFY_WITH_TIMEOUT(chatRow() && chatRow()->isVisible(), qttest::kHangGuardMs);
            at["chat"] = centre(chatRow());
            at["attach"] = centre(item(QStringLiteral("attachButton")));
            panels.chooseImages([](QStringList) {});
            QQuickItem* path = nullptr;
            QTRY_VERIFY((path = item(QStringLiteral("chooserPath"))) && path->isVisible());
            at["path"] = centre(path);
            auto* chooser = window->findChild<QObject*>(QStringLiteral("imageChooser"));
            QVERIFY(chooser);
            chooser->setProperty("folder", QUrl::fromLocalFile(QString::fromStdString(pictures.string())));
            for (const char* name : names) {
                const QString entry = QStringLiteral("chooserEntry:") + QString::fromLatin1(name);
                QTRY_VERIFY(item(entry));
                at[entry] = centre(item(entry));
            }
            at["attachChosen"] = centre(item(QStringLiteral("chooserAttach")));
            QMetaObject::invokeMethod(chooser, "reject");
            QTRY_COMPARE(panels.pendingCount(), 0);
        }
        f.stop();

        // The program, as root when the test runs as root, without the tests' sandbox switch.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(f.home().string()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "RERIZ_ODODI_STATE_DIR", "ZORVY_WEBSITE_URL"})
            environment.insert(QString::fromLatin1(name), QString::fromStdString(f.env.variable(name).value_or("")));
        // Chromium frees some of its own objects through a base type of another size (see the
        // math view's suite); every other check stays on.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":new_delete_type_mismatch=0"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(ZORVY_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        auto alive = [&] { return program.state() == QProcess::Running; };
        // Everything the program wrote to standard error so far.
        QString log;
        auto errorLog = [&] {
            log += QString::fromUtf8(program.readAllStandardError());
            return log.toUtf8();
        };
        const QString pid = QString::number(program.processId());

        QString window;
        QVERIFY(QTest::qWaitFor([&] {
            window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), pid,
                                                     QStringLiteral("--name"), QStringLiteral("^Zorvy AI$")})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty() || !alive();
        }, 120000));
        QVERIFY2(alive(), errorLog().constData());
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        const QRegularExpression position(QStringLiteral("Position: (\\d+),(\\d+)"));
        const auto found = position.match(geometry);
        QVERIFY2(found.hasMatch(), qPrintable(geometry));
        const QPoint origin(found.captured(1).toInt(), found.captured(2).toInt());
        auto shot = [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
        auto keepShot = [&](const QString& name) {
            const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output/program");
            QDir().mkpath(folder);
            shot().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        };
        auto click = [&](const QPoint& point) {
            run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(origin.x() + point.x()),
                                            QString::number(origin.y() + point.y()), QStringLiteral("click"),
                                            QStringLiteral("1")});
        };
        // Ink (anything but the row's background) at the chat row: the shell is up and the
        // model loaded (the loading overlay covers the sidebar).
        auto inkAt = [&](QPoint point) {
            const QImage frame = shot();
            const QPoint at = origin + point;
            const QColor ground = frame.pixelColor(std::max(0, origin.x() + 2), at.y());
            int ink = 0;
            for (int x = origin.x() + 4; x <= at.x() + 40 && x < frame.width(); ++x)
                if (std::abs(frame.pixelColor(x, at.y()).lightness() - ground.lightness()) > 60) ++ink;
            return ink > 3;
        };
        const bool listed = QTest::qWaitFor([&] { return inkAt(at["chat"]) || !alive(); }, 180000);
        keepShot(QStringLiteral("started"));
        QVERIFY2(listed, qPrintable(QStringLiteral("chat row at %1,%2 of the window at %3,%4: ")
                                        .arg(at["chat"].x()).arg(at["chat"].y()).arg(origin.x()).arg(origin.y()) +
                                    QString::fromUtf8(errorLog())));
        QVERIFY2(alive(), errorLog().constData());

        // The math chat: the web engine starts and the program stays up.
        auto webEngineRuns = [&] {
            return !run(QStringLiteral("pgrep"), {QStringLiteral("-P"), pid, QStringLiteral("-f"),
                                                  QStringLiteral("QtWebEngineProcess")}).isEmpty();
        };
        // A click while the window is still settling can go unseen: the row is clicked again.
        bool opened = false;
        for (int attempt = 0; attempt < 6 && !opened && alive(); ++attempt) {
            click(at["chat"]);
            opened = QTest::qWaitFor([&] { return !alive() || webEngineRuns(); }, 30000) && alive();
        }
        keepShot(QStringLiteral("math-chat-opening"));
        QVERIFY2(opened, errorLog().constData());
        QTest::qWait(5000);  // the typesetter runs; a refused sandbox ends the program within this
        QVERIFY2(alive(), errorLog().constData());
        keepShot(QStringLiteral("math-chat"));

        // Three images in one choice of the program's own chooser. Each step waits for what it
        // changes on the screen (the chooser drawn, the folder listed, an entry marked) rather than
        // for a fixed time; a click the program has not seen after a long wait is made again.
        auto patch = [&](QPoint point) { return shot().copy(QRect(origin + point - QPoint(6, 6), QSize(13, 13))); };
        auto changes = [&](QPoint watched, const QImage& before, int ms) {
            return QTest::qWaitFor([&] { return !alive() || patch(watched) != before; }, ms) && alive();
        };
        auto clickUntilChanged = [&](QPoint target, QPoint watched) {
            for (int attempt = 0; attempt < 4 && alive(); ++attempt) {
                const QImage before = patch(watched);
                click(target);
                if (changes(watched, before, 30000)) return true;
            }
            return false;
        };
        QVERIFY2(clickUntilChanged(at["attach"], at["path"]), "the image chooser opens");
        const QString firstEntry = QStringLiteral("chooserEntry:") + QString::fromLatin1(names[0]);
        const QImage listedBefore = patch(at[firstEntry]);
        click(at["path"]);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                        QString::fromStdString(pictures.string())});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        // The pictures folder listed (its first entry drawn where the mirror window put it); a
        // chooser that already showed it does not change, which only ends this wait.
        (void)changes(at[firstEntry], listedBefore, 20000);
        for (const char* name : names) {
            const QPoint entry = at[QStringLiteral("chooserEntry:") + QString::fromLatin1(name)];
            QVERIFY2(clickUntilChanged(entry, entry), name);
        }
        keepShot(QStringLiteral("image-chooser"));
        click(at["attachChosen"]);
        QVERIFY2(QTest::qWaitFor([&] {
            const QImage frame = shot();
            for (const QColor& colour : kImageColours)
                if (count(frame, colour) < 200) return false;
            return true;
        }, qttest::kHangGuardMs), "three thumbnails in the composer");
        keepShot(QStringLiteral("three-images"));
        QVERIFY(alive());

        // Closing: no warning of QML on the way out, and a clean exit.
        bool closed = false;
        for (int attempt = 0; attempt < 4 && !closed; ++attempt) {
            requestClose(window.toUInt());
            closed = program.waitForFinished(30000);
        }
        keepShot(QStringLiteral("closing"));
        QVERIFY2(closed, errorLog().constData());
        const QString errors = QString::fromUtf8(errorLog());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors.right(6000)));
        QVERIFY2(program.exitCode() == 0, qPrintable(errors));
        for (const char* fault : {"TypeError", "ReferenceError", "Cannot read property", ".qml:", "qml:",
                                  "Running as root without --no-sandbox", "QQmlApplicationEngine failed"})
            QVERIFY2(!errors.contains(QString::fromLatin1(fault)), qPrintable(errors));
        if (geteuid() == 0) QVERIFY2(errors.contains(QStringLiteral("without its sandbox")), qPrintable(errors));
    }

private:
    Theme theme_{nullptr};
    WindowActions actions_{nullptr};
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::ProgramTests>(argc, argv); }
#include "ProgramTests.moc"
