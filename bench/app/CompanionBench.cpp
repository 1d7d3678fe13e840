// The companion robot under Qt Quick 3D with Mesa's software rasteriser (llvmpipe), in a window
// the size of the goals plans home (1280 × 800) with the robot block where the plans home puts
// it: frames per second while it is shown, and the process's CPU use and frames drawn while it
// is hidden (the goals screen in the background), which should be none.
//
// Runs on DISPLAY when set, else on an Xvfb of its own.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Zorvy_UiPlugin)

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds or `limitMs` passes.
template <class Done>
void spin(Done done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

struct PlansHome {
    PlansHome() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(import QtQuick
import Zorvy.Ui
Window {
    width: 1280
    height: 800
    visible: true
    color: Theme.chat
    property alias speech: speech
    TavSpeech {
        id: speech
        x: 1280 - 280 - 48
        y: 60
        width: 280
        line: "Ready when you are. Pick a goal and I will plan your days."
        onTap: function() {}
    }
})",
                          QUrl(QStringLiteral("qrc:/companion-bench/Window.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return;
        }
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
        spin([this] { return frames >= 10; }, 120000);
    }
    QQuickItem* speech() const { return window->property("speech").value<QQuickItem*>(); }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    long frames = 0;
};

// Made on first use, gone before the application object.
std::unique_ptr<PlansHome> theHome;
PlansHome& home() {
    if (!theHome) theHome = std::make_unique<PlansHome>();
    return *theHome;
}

void BM_PlansHomeFramesWithRobot(benchmark::State& state) {
    auto& h = home();
    if (!h.window) return state.SkipWithError("the window did not load");
    h.speech()->setVisible(true);
    long drawn = 0;
    for (auto _ : state) {
        const long before = h.frames;
        spin([&] { return h.frames - before >= 30; }, 120000);
        drawn += h.frames - before;
    }
    state.counters["fps"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlansHomeFramesWithRobot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_GoalsScreenHidden(benchmark::State& state) {
    auto& h = home();
    if (!h.window) return state.SkipWithError("the window did not load");
    h.speech()->setVisible(false);
    spin([] { return false; }, 500);  // the frame that hides it
    long drawn = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const long before = h.frames;
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        spin([] { return false; }, 1000);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuBefore;
        drawn += h.frames - before;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["frames_per_second"] = double(drawn) / wall;
    h.speech()->setVisible(true);
}
BENCHMARK(BM_GoalsScreenHidden)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// An Xvfb of this run alone; its process id, or 0 when DISPLAY is given or none started.
pid_t startXServer() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (pid < 0 || n <= 0) return 0;
    qputenv("DISPLAY", QByteArray(":") + QByteArray(number, int(n)).trimmed());
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t server = startXServer();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qunsetenv("QT_QUICK_BACKEND");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        theHome.reset();
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}
