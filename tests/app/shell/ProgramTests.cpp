// The program itself (the build's ZorvyAI) under a private X server, clicked and typed into
// with xdotool as a user would, once as the user the test runs as and, when that is root,
// once more as an unprivileged user. Signed in against the scripted website, with the tiny
// generated model in its Models folder, it opens a chat that holds TeX (the web engine draws
// it; as root without Chromium's sandbox), finds image attaching off with its reason shown
// (the tiny model reads no images), renames the chat from its sidebar menu, hides the
// sidebar without leaving a hover behind, opens the goals' setup wizard in its own window
// and closes it as a window manager does, and closes from the goals pane without one QML warning. Where to click and what
// changed is read from the program's own report of its controls (ZORVY_CONTROL_REPORT);
// every step waits for what it changes, up to the hang guard.
#include "common/JSONText.h"

#include "ChatViewModelFixture.h"
#include "FirstLaunchWebsite.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using qttest::ChatViewModelFixture;

constexpr const char* kChatTitle = "Integral";
constexpr const char* kNewTitle = "Area under the parabola";

fs::path tinyModelFolder() {
    return fs::path(qEnvironmentVariable("ZORVY_TEST_BINARY_DIR").toStdString()) / "test-models" /
           "zorvy_tiny_chain_model";
}

// The shared libraries of `pid` whose file names contain one of `names`.
QStringList loadedLibraries(qint64 pid, const QStringList& names) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(the maps of %1 cannot be read)").arg(pid)};
    const QString text = QString::fromUtf8(maps.readAll());
    QStringList found;
    for (const QString& name : names)
        if (text.contains(name)) found << name;
    return found;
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
    if (!process.waitForFinished(qttest::kHangGuardMs)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Who the program runs as: the test's own user, or another one the test switches to.
struct Account {
    std::optional<uid_t> uid;
    gid_t gid = 0;
};

// Lets the child become `account` before it runs its program.
void runAs(QProcess& process, const Account& account) {
    if (!account.uid) return;
    const uid_t uid = *account.uid;
    const gid_t gid = account.gid;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    });
}

// Gives `root` and everything under it to `account`.
void handOver(const fs::path& root, const Account& account) {
    if (!account.uid) return;
    auto give = [&](const fs::path& path) { (void)::lchown(path.c_str(), *account.uid, account.gid); };
    give(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) give(entry.path());
}

// Pixels of `area` that differ clearly from its top-left pixel: drawn ink.
int ink(const QImage& area) {
    if (area.isNull()) return 0;
    const int ground = area.pixelColor(0, 0).lightness();
    int found = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (std::abs(area.pixelColor(x, y).lightness() - ground) > 60) ++found;
    return found;
}

// Asks the window `id` to close, as a window manager's close button does. The request is
// checked (a round trip) before the connection closes: the X server drops a client that hung
// up without reading what it still had queued, so a message sent just before the hang-up
// could be lost and the window would never hear it.
void requestClose(quint32 id) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return;
    }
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
    free(xcb_request_check(connection, xcb_send_event_checked(connection, 0, id, XCB_EVENT_MASK_NO_EVENT,
                                                              reinterpret_cast<const char*>(&event))));
    xcb_disconnect(connection);
}

// One control of the program's report: its window and its rectangle in that window.
struct Control {
    QString window;
    QRect rect;
    QJsonObject fields;
    bool flag(const char* name) const { return fields.value(QLatin1String(name)).toBool(); }
    QString text() const { return fields.value(QStringLiteral("text")).toString(); }
};

// The running program as the test drives it: its report of controls, its standard error,
// the X server's pointer and keyboard.
class Driver {
public:
    Driver(QProcess& program, QString reportFile) : program_(program), reportFile_(std::move(reportFile)) {}

    bool alive() const { return program_.state() == QProcess::Running; }
    // Everything the program wrote to standard error so far.
    QString log() {
        log_ += QString::fromUtf8(program_.readAllStandardError());
        return log_;
    }

    // Waits until `condition` holds (true) or the program ended or the hang guard passed.
    template <class Condition>
    bool waitFor(Condition condition) {
        return QTest::qWaitFor([&] { return !alive() || condition(); }, qttest::kHangGuardMs) && alive();
    }

    // The named controls showing now, in the report's order; `prefix` matches names that
    // start with `name`.
    QList<Control> controls(const QString& name, bool prefix = false) const {
        QList<Control> found;
        QFile file(reportFile_);
        if (!file.open(QIODevice::ReadOnly)) return found;
        const QJsonArray windows = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("windows")).toArray();
        for (const auto& window : windows)
            for (const auto& value : window.toObject().value(QStringLiteral("controls")).toArray()) {
                const QJsonObject control = value.toObject();
                const QString controlName = control.value(QStringLiteral("name")).toString();
                if (prefix ? !controlName.startsWith(name) : controlName != name) continue;
                found.append(Control{window.toObject().value(QStringLiteral("id")).toString(),
                                     QRect(control.value(QStringLiteral("x")).toInt(), control.value(QStringLiteral("y")).toInt(),
                                           control.value(QStringLiteral("width")).toInt(),
                                           control.value(QStringLiteral("height")).toInt()),
                                     control});
            }
        return found;
    }
    std::optional<Control> control(const QString& name, bool prefix = false) const {
        const auto found = controls(name, prefix);
        if (found.isEmpty()) return std::nullopt;
        return found.front();
    }
    // Waits for the control `name` to show and be enabled.
    std::optional<Control> waitForControl(const QString& name, bool prefix = false) {
        std::optional<Control> found;
        (void)waitFor([&] { return (found = control(name, prefix)) && found->flag("enabled"); });
        return found;
    }
    // The main window's X id (the first window the report names).
    QString mainWindow() const {
        QFile file(reportFile_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QJsonArray windows = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("windows")).toArray();
        for (const auto& window : windows)
            if (window.toObject().value(QStringLiteral("title")).toString() == QStringLiteral("Zorvy AI"))
                return window.toObject().value(QStringLiteral("id")).toString();
        return {};
    }

    // Where the window `id` is on the screen.
    QPoint origin(const QString& id) const {
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
        const auto found = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geometry);
        return found.hasMatch() ? QPoint(found.captured(1).toInt(), found.captured(2).toInt()) : QPoint();
    }
    QRect onScreen(const Control& control) const { return control.rect.translated(origin(control.window)); }

    // The top-level window under the pointer, as the X server sees it.
    QString windowUnderPointer() const {
        const QString shell = run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        const auto found = QRegularExpression(QStringLiteral("WINDOW=(\\d+)")).match(shell);
        return found.hasMatch() ? found.captured(1) : QString();
    }
    // Moves the pointer over `control` and waits until its window is the one under the
    // pointer: a window the program has just hidden (the settings window over the main
    // one) can still be mapped for a moment, and would take the click.
    void moveTo(const Control& control) {
        const QPoint at = onScreen(control).center();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        (void)waitFor([&] { return windowUnderPointer() == control.window; });
    }
    void click(const Control& control, int button = 1) {
        moveTo(control);
        run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
    }
    void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }
    void type(const QString& text) {
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    QImage shot() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
    void keepShot(const QString& name) const {
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output/program");
        QDir().mkpath(folder);
        // The report runs ahead of what the X server shows: the kept picture is the screen once
        // two grabs in a row came out the same (or the last of 40 on a screen that keeps moving).
        QImage last = shot();
        for (int tries = 0; tries < 40; ++tries) {
            QTest::qWait(100);  // a pause between grabs; the frame is kept once two grabs agree
            QImage next = shot();
            if (next == last) break;
            last = std::move(next);
        }
        last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    QProcess& program_;
    QString reportFile_;
    QString log_;
};

}  // namespace

class ProgramTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(!run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v xdotool")}).isEmpty(),
                 "xdotool is installed (scripts/setup)");
    }

    void aUserMeetsTheProgram_data() {
        QTest::addColumn<bool>("unprivileged");
        QTest::newRow("as the test's user") << false;
        QTest::newRow("as an unprivileged user") << true;
    }
    void aUserMeetsTheProgram() {
        QFETCH(bool, unprivileged);
        Account account;
        if (unprivileged) {
            if (geteuid() != 0) QSKIP("the test runs as a normal user: the first row was that user");
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) QSKIP("no unprivileged account (nobody) to run the program as");
            account.uid = nobody->pw_uid;
            account.gid = nobody->pw_gid;
            QProcess probe;
            runAs(probe, account);
            probe.start(QStringLiteral("test"), {QStringLiteral("-x"), QStringLiteral(ZORVY_PROGRAM)});
            if (!probe.waitForFinished(qttest::kHangGuardMs) || probe.exitCode() != 0)
                QSKIP("the unprivileged account (nobody) cannot run the build's program (a folder on its path is closed)");
        }

        ChatViewModelFixture f;
        f.env.setMachineId(machineId());
        f.env.setPhysicalMemory(16ull << 30);
        qttest::acceptSignIn(f, "ada@example.com", "Ada");
        const fs::path models = f.env.dataHome() / "Zorvy AI" / "Models" / "zorvy_tiny_chain_model";
        fs::create_directories(models);
        fs::copy(tinyModelFolder(), models, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // Signed in, with one saved chat that holds display math.
        {
            auto& vm = f.start();
            QVERIFY(f.waitForStartUp());
            vm.setAuthEmail(QStringLiteral("ada@example.com"));
            vm.setAuthPassword(QStringLiteral("correct horse"));
            vm.login();
            ZORVY_TRY_VERIFY(vm.isSignedIn());
            const Json messages = Json::array(
                {Json{{"id", "0d6c1f6e-0000-4000-8000-000000000001"}, {"role", "user"}, {"content", "What is the integral?"},
                      {"createdAt", "2026-12-16T09:00:00Z"}, {"updatedAt", "2026-12-16T09:00:00Z"},
                      {"imagePaths", Json::array()}},
                 Json{{"id", "0d6c1f6e-0000-4000-8000-000000000002"}, {"role", "assistant"},
                      {"content", "It is\n\n$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\nas the area shows."},
                      {"createdAt", "2026-12-16T09:00:01Z"}, {"updatedAt", "2026-12-16T09:00:01Z"},
                      {"imagePaths", Json::array()}}});
            vm.runtime().saveChat("0d6c1f6e-0000-4000-8000-0000000000c1", kChatTitle, JSONText::encode(messages), "").get();
            QVERIFY(f.waitUntilSettled());
        }
        f.stop();

        // The program, without the tests' sandbox switch and without a desktop portal (its own
        // choosers), reporting its controls.
        const fs::path runtime = f.root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        const QString report = QString::fromStdString((f.root() / "controls.json").string());
        if (account.uid) {
            fs::permissions(f.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
            handOver(f.root(), account);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(f.home().string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        environment.insert(QStringLiteral("ZORVY_CONTROL_REPORT"), report);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "RERIZ_ODODI_STATE_DIR", "ZORVY_WEBSITE_URL"})
            environment.insert(QString::fromLatin1(name), QString::fromStdString(f.env.variable(name).value_or("")));
        // Chromium frees some of its own objects through a base type of another size (see the
        // math view's suite); every other check stays on.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":new_delete_type_mismatch=0"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.setWorkingDirectory(QString::fromStdString(f.root().string()));
        runAs(program, account);
        program.start(QStringLiteral(ZORVY_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        Driver d(program, report);
        // What failed, with the screen kept and the end of the program's standard error.
        auto failure = [&](const char* step) {
            d.keepShot(QStringLiteral("failed"));
            return (QString::fromLatin1(step) + QStringLiteral(" (screen in test-output/program/failed.png): ") +
                    d.log().right(8000))
                .toUtf8();
        };
#define PROGRAM_VERIFY(condition, step)                          \
    do {                                                         \
        if (!(condition)) {                                      \
            const QByteArray why = failure(step);                \
            QFAIL(why.constData());                              \
        }                                                        \
    } while (false)

        // The window up, signed in, the model loaded (no loading overlay) and the chat listed.
        std::optional<Control> chat;
        PROGRAM_VERIFY(d.waitFor([&] {
            chat = d.control(QStringLiteral("chatRow:today:") + kChatTitle);
            if (!chat) chat = d.control(QStringLiteral("chatRow:recents:") + kChatTitle);
            return chat && d.control(QStringLiteral("shell")) && !d.control(QStringLiteral("loadingOverlay"));
        }), "the window with the saved chat and the model loaded");
        const QString window = d.mainWindow();
        QVERIFY(!window.isEmpty());
        d.keepShot(QStringLiteral("started"));
        // What the first window does not show is not loaded yet: HEIC pictures, the file
        // panels' dialogs and folder model, the goals companion's 3D view, the calendar's
        // libical and the update archives' libzip.
        const QStringList early = loadedLibraries(
            program.processId(), {QStringLiteral("libheif"), QStringLiteral("libde265"), QStringLiteral("libQt6QuickDialogs2"),
                                  QStringLiteral("folderlistmodel"), QStringLiteral("libQt6Quick3D"),
                                  QStringLiteral("libical."), QStringLiteral("libzip.")});
        PROGRAM_VERIFY(early.isEmpty(), qPrintable(QStringLiteral("loaded at start: ") + early.join(QStringLiteral(", "))));

        // The math chat: the web engine typesets the formula (the page measured taller than
        // its first 24 pixels, ink in its place) and the program stays up.
        d.click(*chat);
        std::optional<Control> math;
        PROGRAM_VERIFY(d.waitFor([&] {
            math = d.control(QStringLiteral("mathWeb"));
            return math && math->rect.height() > 30 && ink(d.shot().copy(d.onScreen(*math))) > 40;
        }), "the math drawn");
        PROGRAM_VERIFY(!d.control(QStringLiteral("mathSource")), "the math drawn, not its source text");
        d.keepShot(QStringLiteral("math-chat"));

        // The tiny model reads no images: the attach button is off and tells why when pointed at.
        auto attach = d.waitForControl(QStringLiteral("attachButton"));
        PROGRAM_VERIFY(attach && !attach->flag("enabled"), "the attach button, off");
        d.moveTo(*attach);
        PROGRAM_VERIFY(d.waitForControl(QStringLiteral("attachTip")), "the reason the attach button is off");
        d.keepShot(QStringLiteral("attach-off"));

        // Renaming the chat from its row's menu.
        PROGRAM_VERIFY((chat = d.waitForControl(QStringLiteral("chatRow:"), true)), "the chat row");
        d.click(*chat, 3);
        auto rename = d.waitForControl(QStringLiteral("renameChatItem"));
        PROGRAM_VERIFY(rename, "the row's menu");
        d.click(*rename);
        auto field = d.waitForControl(QStringLiteral("renameField"));
        PROGRAM_VERIFY(field, "the rename dialog");
        d.keepShot(QStringLiteral("rename-dialog"));
        const QRect dialog = d.control(QStringLiteral("renameDialog")) ? d.control(QStringLiteral("renameDialog"))->rect : QRect();
        PROGRAM_VERIFY(dialog.contains(field->rect), "the name field inside its dialog");
        d.click(*field);
        d.key(QStringLiteral("ctrl+a"));
        d.type(QString::fromLatin1(kNewTitle));
        PROGRAM_VERIFY(d.waitFor([&] {
            const auto now = d.control(QStringLiteral("renameField"));
            return now && now->text() == QLatin1String(kNewTitle);
        }), "the new name typed");
        auto save = d.waitForControl(QStringLiteral("renameSave"));
        PROGRAM_VERIFY(save, "the rename dialog's Save button");
        d.click(*save);
        PROGRAM_VERIFY(d.waitFor([&] {
            return !d.control(QStringLiteral("renameDialog")) &&
                   (d.control(QStringLiteral("chatRow:today:") + kNewTitle) ||
                    d.control(QStringLiteral("chatRow:recents:") + kNewTitle));
        }), "the renamed chat row");
        d.keepShot(QStringLiteral("renamed"));

        // The settings window over the chat: Ctrl+, opens it; pages of each group open from its
        // sidebar, the search finds one further down, and "Back to app" closes it.
        d.key(QStringLiteral("ctrl+comma"));
        PROGRAM_VERIFY(d.waitForControl(QStringLiteral("pageRow_general")), "the settings window");
        const auto showPage = [&](const QString& id, const QString& title) {
            auto row = d.waitForControl(QStringLiteral("pageRow_") + id);
            if (!row) return false;
            d.click(*row);
            const bool shown = d.waitFor([&] {
                const auto heading = d.control(QStringLiteral("pageTitle"));
                return heading && heading->text() == title;
            });
            if (shown) d.keepShot(QStringLiteral("settings-") + id);
            return shown;
        };
        PROGRAM_VERIFY(showPage(QStringLiteral("models"), QStringLiteral("Models")), "the Models page");
        PROGRAM_VERIFY(showPage(QStringLiteral("tasks"), QStringLiteral("Task approvals")), "the Task approvals page");
        PROGRAM_VERIFY(showPage(QStringLiteral("health"), QStringLiteral("Integration health")), "the health page");
        PROGRAM_VERIFY(showPage(QStringLiteral("google"), QStringLiteral("Google")), "the Google page");
        auto search = d.waitForControl(QStringLiteral("settingsSearch"));
        PROGRAM_VERIFY(search, "the settings search field");
        d.click(*search);
        d.type(QStringLiteral("tele"));
        // xdotool returns once the keys are sent; the program may still be filtering on "t".
        // The row is clicked once the whole text is in and the list holds only its match.
        PROGRAM_VERIFY(d.waitFor([&] {
            const auto field = d.control(QStringLiteral("settingsSearch"));
            return field && field->text() == QStringLiteral("tele") &&
                   d.controls(QStringLiteral("pageRow_"), true).size() == 1;
        }), "the settings search filtered on \"tele\"");
        PROGRAM_VERIFY(showPage(QStringLiteral("telegram"), QStringLiteral("Telegram")), "the Telegram page by search");
        auto back = d.waitForControl(QStringLiteral("backRow"));
        PROGRAM_VERIFY(back, "the settings window's Back to app row");
        d.click(*back);
        // The search left one page row listed, so the window's own Back row tells whether it is
        // still up: a click sent while it is, is a click the blocked main window never gets.
        PROGRAM_VERIFY(d.waitFor([&] { return !d.control(QStringLiteral("backRow")); }), "the settings window closed");

        // Hiding the sidebar with its own button: nothing the pointer is not over stays
        // highlighted (the model picker moves under where it was).
        auto close = d.waitForControl(QStringLiteral("closeSidebarButton"));
        PROGRAM_VERIFY(close, "the close-sidebar button");
        d.click(*close);
        PROGRAM_VERIFY(d.waitFor([&] {
            return !d.control(QStringLiteral("sidebarArea")) && d.control(QStringLiteral("topOpenSidebar"));
        }), "the sidebar hidden");
        const QPoint pointer = d.onScreen(*close).center() - d.origin(window);
        PROGRAM_VERIFY(d.waitFor([&] {
            for (const Control& hovered : d.controls(QString(), true))
                if (hovered.flag("hovered") && !hovered.rect.contains(pointer)) return false;
            return true;
        }), "no hover highlight away from the pointer");
        d.keepShot(QStringLiteral("sidebar-hidden"));

        // The goals pane and its setup wizard: opened from the goals home, closed as a window
        // manager's close button closes it; the main window is then closed from the goals pane.
        auto openSidebar = d.waitForControl(QStringLiteral("topOpenSidebar"));
        PROGRAM_VERIFY(openSidebar, "the open-sidebar button");
        d.click(*openSidebar);
        auto goals = d.waitForControl(QStringLiteral("goalsRow"));
        PROGRAM_VERIFY(goals, "the Goals row");
        d.click(*goals);
        // The home slides in: the button is clicked once it stands still.
        std::optional<Control> create;
        PROGRAM_VERIFY(d.waitFor([&] {
            const auto before = d.control(QStringLiteral("createPlanButton"));
            QTest::qWait(300);  // a pause: the button's place sampled twice; the wait around it is the hang guard
            create = d.control(QStringLiteral("createPlanButton"));
            return before && create && create->flag("enabled") && before->rect == create->rect;
        }), "the goals home's Create a plan button, in place");
        d.keepShot(QStringLiteral("goals"));
        d.click(*create);
        auto wizardControl = d.waitForControl(QStringLiteral("manualCard"));
        PROGRAM_VERIFY(wizardControl && wizardControl->window != window, "the setup wizard in a window of its own");
        d.keepShot(QStringLiteral("goal-wizard"));
        requestClose(wizardControl->window.toUInt());
        PROGRAM_VERIFY(d.waitFor([&] { return !d.control(QStringLiteral("manualCard")); }), "the wizard closed");
        PROGRAM_VERIFY(d.waitForControl(QStringLiteral("createPlanButton")), "the goals home in front");
        d.keepShot(QStringLiteral("goals-after-wizard"));

        // Closing: no warning of QML on the way out, and a clean exit.
        // A loaded machine can leave the first request unanswered: it is asked again every
        // quarter of the hang guard, up to twice the hang guard.
        const int askAgainMs = qttest::kHangGuardMs / 4;
        bool closed = false;
        for (int asked = 0; asked * askAgainMs < 2 * qttest::kHangGuardMs && !closed; ++asked) {
            requestClose(window.toUInt());
            closed = program.waitForFinished(askAgainMs);
        }
        PROGRAM_VERIFY(closed, "the window closed");
        const QString errors = d.log();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors.right(8000)));
        QVERIFY2(program.exitCode() == 0, qPrintable(errors.right(8000)));
        for (const char* fault : {"TypeError", "ReferenceError", "Cannot read property", ".qml:", "qml:",
                                  "Running as root without --no-sandbox", "QQmlApplicationEngine failed"})
            QVERIFY2(!errors.contains(QString::fromLatin1(fault)), qPrintable(errors.right(8000)));
        const bool asRoot = !account.uid && geteuid() == 0;
        QCOMPARE(errors.contains(QStringLiteral("without its sandbox")), asRoot);
    }
#undef PROGRAM_VERIFY
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::ProgramTests>(argc, argv); }
#include "ProgramTests.moc"
