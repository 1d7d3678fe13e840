#pragma once
// Helpers shared by the QtTest suites of app/.
#include <QByteArray>
#include <QList>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>

class QQmlEngine;
class QQuickItem;
class QWindow;

#include <QGuiApplication>
#include <QtTest>

#include "support/TestSupport.h"

namespace zorvy::qttest {

// The hang guard in milliseconds, for Qt's waits.
inline constexpr int kHangGuardMs = int(std::chrono::milliseconds(testing::kHangGuard).count());
// The same for a wait on a whole child program that itself runs others in turn (a bundle
// built by scripts/bundle, an installed program that updates itself and hands over).
inline constexpr int kProgramHangGuardMs = kHangGuardMs * 9 / 2;

// Holds the machine-wide lock `name` (a file in the temporary folder) until the process
// ends. Suites that need one fixed resource of the machine, such as the default sign-in
// callback port, take turns with the same suites of another run on the same machine;
// ctest's RESOURCE_LOCK orders them within one run only.
inline void holdMachineLock(const std::string& name) {
    static std::vector<int> held;
    const auto path = std::filesystem::temp_directory_path() / ("zorvy-tests-" + name + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY2(fd >= 0, qPrintable(QString::fromStdString(path.string())));
    while (::flock(fd, LOCK_EX) != 0) QVERIFY2(errno == EINTR, qPrintable(QString::fromStdString(path.string())));
    held.push_back(fd);
}

// Equality as QCOMPARE sees it: floating-point values compare fuzzily.
template <class A, class B>
bool comparesEqual(const A& actual, const B& expected) {
    if constexpr (std::is_floating_point_v<A> && std::is_floating_point_v<B>) {
        using T = std::common_type_t<A, B>;
        const T a = actual, e = expected;
        return a == e || qFuzzyCompare(a, e);
    } else {
        return actual == expected;
    }
}

}  // namespace zorvy::qttest

// The suites' waits for something that should happen: each waits for its condition up to the
// hang guard, which only a hang reaches, and then checks it once more, so the value the check
// reports is the one seen when the wait ended. A loaded machine may delay what is awaited;
// it cannot fail these. Qt's own QTRY_* (5 s, or a time-out of the caller's) are not used.
#define ZORVY_TRY_VERIFY(expr)                                                                    \
    do {                                                                                          \
        (void)QTest::qWaitFor([&]() -> bool { return bool(expr); }, ::zorvy::qttest::kHangGuardMs); \
        QVERIFY(expr);                                                                            \
    } while (false)
#define ZORVY_TRY_VERIFY2(expr, message)                                                          \
    do {                                                                                          \
        (void)QTest::qWaitFor([&]() -> bool { return bool(expr); }, ::zorvy::qttest::kHangGuardMs); \
        QVERIFY2(expr, message);                                                                  \
    } while (false)
#define ZORVY_TRY_COMPARE(expr, expected)                                                                       \
    do {                                                                                                        \
        (void)QTest::qWaitFor([&]() -> bool { return ::zorvy::qttest::comparesEqual((expr), (expected)); }, \
                              ::zorvy::qttest::kHangGuardMs);                                           \
        QCOMPARE(expr, expected);                                                                               \
    } while (false)

namespace zorvy::qttest {

// Makes the interface's modules (Zorvy.Ui and every module it imports, and the "zorvy"
// image provider over the build's brand artwork) importable in `engine`.
void prepareEngine(QQmlEngine& engine);

// The address of the interface's QML file `name` ("LoginView"), in whichever of the
// interface's modules holds it.
QUrl viewUrl(const QString& name);

// The build's resource folder (share/zorvy-ai) and the source tree.
QString buildResourceFolder();
QString sourceDir();

// The visual descendants of `root` (itself included) whose objectName is `name`, in tree
// order; delegates of views and repeaters are found too (their QObject parent may differ).
QList<QQuickItem*> findItems(QQuickItem* root, const QString& name);
// The first of them, or null.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// An X server of this test alone when none is given (DISPLAY unset): Xvfb on the first free
// display number from 90, exported as DISPLAY; its process id, or 0 when DISPLAY was set or
// no server started. It ends with the test however the test ends; `stopPrivateXServer`
// stops it earlier (0 does nothing). Call before the application object exists.
pid_t startPrivateXServer();
void stopPrivateXServer(pid_t server);

// Mesa loads its software OpenGL driver with the first context over X and unloads it when the
// X connection closes, before the leak check at exit, whose suppressions could then no longer
// name the driver's once-per-process allocations. Loaded here first (and never unloaded), it
// stays mapped to the end. Nothing happens where the driver is not installed.
void keepOpenGLDriverLoaded();

// Makes `window` the focus window and returns once the application sees it so; false when it
// did not become it within the hang guard. Other suites' windows on a shared X server take
// the focus when they open, so it is asked for again until it comes.
[[nodiscard]] bool takeFocus(QWindow& window);
// Presses `key` with `modifiers` in `window` once it is the focus window, where a window
// shortcut of it takes the press. Nothing runs between the last check and the press, so the
// shortcut sees the focus that was checked.
[[nodiscard]] bool pressInFocus(QWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A loopback TCP port that was free a moment ago.
std::uint16_t freePort();

// A dbus-daemon of this test alone, on a socket in a temporary folder; stopped (and its
// folder removed) when the object goes away.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under its own connection name.
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// main() of a screenshot suite: a private X server when none is given, the OpenGL driver kept
// loaded, the application, the suite `Tests`.
template <class Tests>
int screenshotSuiteMain(int argc, char* argv[]) {
    const pid_t server = startPrivateXServer();
    keepOpenGLDriverLoaded();
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        Tests tests;
        status = QTest::qExec(&tests, argc, argv);
    }
    stopPrivateXServer(server);
    return status;
}

}  // namespace zorvy::qttest
