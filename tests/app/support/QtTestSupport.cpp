#include "QtTestSupport.h"

#include "app/controls/BrandImages.h"
#include "app/controls/InterfaceImageProvider.h"
#include "app/shell/UiModules.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace zorvy::qttest {

QUrl viewUrl(const QString& name) {
    for (const char* module : {"Ui", "Controls", "Chat", "Settings", "Goals", "Onboarding", "Update"}) {
        const QString path = QStringLiteral("/qt/qml/Zorvy/%1/%2.qml").arg(QLatin1String(module), name);
        if (QFile::exists(QLatin1Char(':') + path)) return QUrl(QStringLiteral("qrc:") + path);
    }
    return QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/%1.qml").arg(name));
}

QString sourceDir() { return qEnvironmentVariable("ZORVY_TEST_SOURCE_DIR"); }
QString buildResourceFolder() { return qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + "/share/zorvy-ai"; }

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    InterfaceImageProvider::install(engine, std::make_shared<BrandImages>(buildResourceFolder()));
}

QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (!root) return found;
    if (root->objectName() == name) found.push_back(root);
    for (QQuickItem* child : root->childItems()) found += findItems(child, name);
    return found;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    const auto found = findItems(root, name);
    return found.isEmpty() ? nullptr : found.front();
}

namespace {
// Asks the X server to give `window` the keyboard focus now. Qt's own request carries the time
// of the last event it saw, which the server ignores once another client moved the focus
// later than that (as other suites' windows on a shared X server do); a window manager's
// request carries the current time, and so does this one. Elsewhere Qt's request serves.
void askForFocus(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") || !window.handle()) {
        window.requestActivate();
        return;
    }
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window.winId()), XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}
}  // namespace

bool takeFocus(QWindow& window) {
    // Asked again at each look until the application sees it: another window may take it
    // between the request and the server's answer.
    return QTest::qWaitFor([&] {
        if (QGuiApplication::focusWindow() == &window) return true;
        askForFocus(window);
        return false;
    }, kHangGuardMs);
}

bool pressInFocus(QWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!takeFocus(window)) return false;
    QTest::keyClick(&window, key, modifiers);
    return true;
}

void keepOpenGLDriverLoaded() {
    // Where Mesa's loader looks for it by default on Debian and on other layouts.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"}) {
        const std::string driver = std::string(folder) + "/swrast_dri.so";
        if (::dlopen(driver.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) return;
    }
}

pid_t startPrivateXServer() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return 0;
    for (int n = 90 + int(::getpid() % 50); n < 400; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Ends with the test, however the test ends; never holds the test's output open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string display = ":" + std::to_string(n);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        // Until the socket is there, the server has ended (the display was taken meanwhile)
        // or the hang guard has passed.
        const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
        bool ended = false;
        while (!std::filesystem::exists(socket) && !(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(50'000);
        if (!ended && std::filesystem::exists(socket)) {
            qputenv("DISPLAY", QByteArray(":") + QByteArray::number(n));
            return pid;
        }
        if (ended) continue;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return 0;
}

void stopPrivateXServer(pid_t server) {
    if (server <= 0) return;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}

std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

PrivateBus::PrivateBus() {
    if (!dir_.isValid()) return;
    const QString socket = dir_.filePath(QStringLiteral("bus"));
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(kHangGuardMs)) return;
    QByteArray line;
    while (!line.contains('\n') && daemon_.waitForReadyRead(kHangGuardMs)) line += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(line.trimmed());
}

PrivateBus::~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(kHangGuardMs)) {
            daemon_.kill();
            daemon_.waitForFinished(kHangGuardMs);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

}  // namespace zorvy::qttest
