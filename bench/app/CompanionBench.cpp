// The companion robot under Qt Quick 3D with Mesa's software rasteriser (llvmpipe), in windows
// of 1280 × 800:
// - the robot block alone where the plans home puts it: frames per second while it is shown,
//   and the process's CPU use and frames drawn while it is hidden;
// - the program's working window (sidebar and main column, AppShell.qml) over a real chat view
//   model whose quests.db holds two plans: frames per second of the plans home with the robot,
//   and the process's CPU use and frames drawn with the chat pane in front (the goals screen in
//   the background) and with the whole window hidden, which should draw no frames.
// - the same working window as the program's user meets it: the whole process's CPU use with
//   the goals home in front and with the chat pane in front, ten seconds each; how long a
//   pane takes from being chosen to its first frame (the goals pane's includes its robot's
//   first frame); how long the setup wizard takes from being opened to its first frame (its
//   controls and its robot drawn), every time it opens; and the resident memory after opening
//   and closing the wizard and the goals screen once and twenty times;
// - what a frame costs without the robot: the working window drawn again 15 times a second with
//   the chat pane in front and with the goals home in front (its robot hidden), and a plain
//   window of the same size filled with one colour.
// Only one window exists at a time.
//
// Runs on DISPLAY when set, else on an Xvfb of its own.
#include "app/controls/BrandImages.h"
#include "app/controls/InterfaceImageProvider.h"
#include "app/controls/Theme.h"
#include "app/goals/CompanionViews.h"
#include "app/shell/UiModules.h"
#include "app/viewmodel/ContentViewState.h"
#include "app/viewmodel/QuestsViewModel.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/LocalCalendar.h"
#include "goals/QuestService.h"

#include "BenchDataHome.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds or `limitMs` passes.
// Idle between events: the loop sleeps until an event or the 10 ms check comes.
template <class Done>
void spin(Done done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() >= end) loop.quit();
    });
    check.start();
    loop.exec();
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

// Whether `item` or a visual descendant of it is named `name`.
bool hasItem(const QQuickItem* item, const char* name) {
    if (!item) return false;
    if (item->objectName() == QLatin1String(name)) return true;
    for (const QQuickItem* child : item->childItems())
        if (hasItem(child, name)) return true;
    return false;
}

// The working window of the program over a chat view model in a temporary data home, the
// goals pane in front, its plans home showing two plans.
struct AppWindow {
    AppWindow() {
        using namespace zorvy;
        Theme::setShared(&theme);
        UserDefaults::setStandard(home.defaults.get());
        vm = home.makeViewModel();
        addPlan("Run a 5k", 14, 45);
        addPlan("Learn Spanish", 30, 20);
        vm->setActivePane(ChatViewModel::MainPane::quests);

        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        InterfaceImageProvider::install(*view.engine(),
                                        std::make_shared<BrandImages>(QStringLiteral(ZORVY_BENCH_RESOURCE_DIR)));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(vm.get())},
                                   {QStringLiteral("viewState"), QVariant::fromValue<QObject*>(&state)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/AppShell.qml")));
        if (view.status() != QQuickView::Ready) {
            for (const auto& error : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
            return;
        }
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { ++frames; });
        view.resize(1280, 800);
        const auto start = std::chrono::steady_clock::now();
        view.show();
        const auto shown = [this] {
            return frames >= 10 && vm->quests()->goals().size() == 2 && hasItem(view.rootObject(), "tavRobot");
        };
        // The window's first robot: from showing the window to the first frame swapped once
        // the robot's view exists (its shaders made for the window's context).
        long robotAt = -1;
        spin([&] {
            if (robotAt < 0 && hasItem(view.rootObject(), "tavRobot")) robotAt = frames;
            return robotAt >= 0 && frames > robotAt;
        }, 120000);
        firstRobotSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        spin(shown, 120000);
        ready = shown();
    }
    ~AppWindow() {
        view.setSource({});
        vm.reset();
        zorvy::UserDefaults::setStandard(nullptr);
        zorvy::Theme::setShared(nullptr);
    }

    // A plan of `days` days of three tasks from today, stored straight into quests.db.
    void addPlan(const std::string& title, int days, int minutes) {
        using namespace zorvy;
        QuestService store(home.stateFolder() / "quests.db", home.env);
        const std::int64_t user = vm->runtime().questBoard().get().profile.userId;
        std::vector<GoalPlanDayDraft> drafts;
        for (int d = 1; d <= days; ++d) {
            std::vector<GoalPlanTaskDraft> tasks;
            for (int t = 1; t <= 3; ++t)
                tasks.emplace_back("Task " + std::to_string(d) + "." + std::to_string(t), "", "", 10);
            drafts.emplace_back(d, "Day " + std::to_string(d), "Focus " + std::to_string(d), std::move(tasks));
        }
        const Instant start =
            LocalCalendar::startOfDay(std::chrono::system_clock::now(), LocalCalendar::currentTimeZoneId(), 0) +
            std::chrono::hours(12);
        const GoalSetupAnswers setup(title, "", "Beginner", days, minutes, start, "", 9, 0, true, false,
                                     GoalPlanMode::automatic, "");
        const Goal goal = store.createPlan(user, setup, GoalPlanDraft(title, "", "personal", drafts), "Zorvy Wren 9B");
        store.setTaskDone(goal.days.front().tasks.front().id, true, user);
    }

    zorvy::BenchDataHome home;
    zorvy::Theme theme{nullptr};
    std::unique_ptr<zorvy::ChatViewModel> vm;
    zorvy::ContentViewState state;
    QQuickView view;
    long frames = 0;
    bool ready = false;
    double firstRobotSeconds = 0;
};

// Made on first use, gone before the application object; making one ends the other.
std::unique_ptr<PlansHome> theHome;
std::unique_ptr<AppWindow> theApp;
PlansHome& home() {
    theApp.reset();
    if (!theHome) theHome = std::make_unique<PlansHome>();
    return *theHome;
}
AppWindow& app() {
    theHome.reset();
    if (!theApp) theApp = std::make_unique<AppWindow>();
    return *theApp;
}

// The process's CPU use in percent of one core and the frames drawn per second over `seconds`
// one-second spans of the event loop, after half a second for the last frame of a change.
template <class Frames>
void idleCosts(benchmark::State& state, Frames frames) {
    spin([] { return false; }, 500);
    long drawn = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const long before = frames();
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        spin([] { return false; }, 1000);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuBefore;
        drawn += frames() - before;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["frames_per_second"] = double(drawn) / wall;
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
    idleCosts(state, [&] { return h.frames; });
    h.speech()->setVisible(true);
}
BENCHMARK(BM_GoalsScreenHidden)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AppPlansHomeFrames(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
    a.view.show();
    spin([&] { return hasItem(a.view.rootObject(), "tavRobot"); }, 120000);
    long drawn = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const long before = a.frames;
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        spin([&] { return a.frames - before >= 30; }, 120000);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuBefore;
        drawn += a.frames - before;
    }
    state.counters["fps"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_AppPlansHomeFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_AppGoalsBehindTheChat(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::chat);
    idleCosts(state, [&] { return a.frames; });
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
}
BENCHMARK(BM_AppGoalsBehindTheChat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AppWindowHiddenOnTheGoals(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
    a.view.hide();
    idleCosts(state, [&] { return a.frames; });
    a.view.show();
}
BENCHMARK(BM_AppWindowHiddenOnTheGoals)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The process's resident memory in MiB.
double residentMiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The whole process's CPU use with one pane in front, over ten one-second spans.
void BM_AppIdle(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    const bool goals = state.range(0) == 1;
    a.vm->setActivePane(goals ? zorvy::ChatViewModel::MainPane::quests : zorvy::ChatViewModel::MainPane::chat);
    spin([&] { return hasItem(a.view.rootObject(), "tavRobot") == goals; }, 120000);
    idleCosts(state, [&] { return a.frames; });
    state.SetLabel(goals ? "goals home in front" : "chat pane in front");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
}
BENCHMARK(BM_AppIdle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// What the window costs without the robot's motion: the whole process's CPU use while the
// window is drawn again 15 times a second (as often as the robot's clock asks at most while it
// walks) with the chat pane in front, and with the goals home in front, its robot hidden.
QQuickItem* findItem(QQuickItem* item, const char* name) {
    if (!item) return nullptr;
    if (item->objectName() == QLatin1String(name)) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}
void BM_AppPaneRedrawn(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    const bool goals = state.range(0) == 1;
    a.vm->setActivePane(goals ? zorvy::ChatViewModel::MainPane::quests : zorvy::ChatViewModel::MainPane::chat);
    spin([&] { return hasItem(a.view.rootObject(), "tavRobot") == goals; }, 120000);
    QQuickItem* robot = findItem(a.view.rootObject(), "tavRobot");
    if (robot) robot->setVisible(false);
    QTimer redraw;
    redraw.setInterval(1000 / 15);
    QObject::connect(&redraw, &QTimer::timeout, &a.view, [&] { a.view.update(); });
    redraw.start();
    idleCosts(state, [&] { return a.frames; });
    redraw.stop();
    if (robot) robot->setVisible(true);
    state.SetLabel(goals ? "goals home, its robot hidden" : "chat pane");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
}
BENCHMARK(BM_AppPaneRedrawn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The floor under both: a window of the same size filled with one colour, drawn again 15
// times a second.
void BM_PlainWindowRedrawn(benchmark::State& state) {
    theApp.reset();
    theHome.reset();
    QQuickWindow window;
    window.setColor(Qt::lightGray);
    window.resize(1280, 800);
    long frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
    window.show();
    spin([&] { return frames >= 5; }, 120000);
    QTimer redraw;
    redraw.setInterval(1000 / 15);
    QObject::connect(&redraw, &QTimer::timeout, &window, [&] { window.update(); });
    redraw.start();
    idleCosts(state, [&] { return frames; });
}
BENCHMARK(BM_PlainWindowRedrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// From choosing a pane (the other one in front) to the window's next frame drawn with it:
// for the goals pane, with its robot's first frame. The first time the goals pane opens in a
// window is reported apart from the later ones.
void BM_AppPaneFirstFrame(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    const bool goals = state.range(0) == 1;
    const auto pane = [](bool quests) {
        return quests ? zorvy::ChatViewModel::MainPane::quests : zorvy::ChatViewModel::MainPane::chat;
    };
    double worst = 0, total = 0;
    long count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pane is chosen from inside the event loop, as a click chooses it: the pane that
        // goes is deleted there.
        QTimer::singleShot(0, a.vm.get(), [&] { a.vm->setActivePane(pane(!goals)); });
        spin([&] { return hasItem(a.view.rootObject(), "tavRobot") == !goals; }, 120000);
        spin([] { return false; }, 300);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(0, a.vm.get(), [&] { a.vm->setActivePane(pane(goals)); });
        // The first frame swapped once the pane (and its robot's view) exists.
        long shownAt = -1;
        spin([&] {
            // The robot's view is built with its area, at once.
            if (shownAt < 0 && hasItem(a.view.rootObject(), "tavRobot") == goals) shownAt = a.frames;
            return shownAt >= 0 && a.frames > shownAt;
        }, 120000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        total += seconds;
        ++count;
    }
    state.counters["worst_s"] = worst;
    state.counters["mean_s"] = count ? total / double(count) : 0;
    if (goals) state.counters["window_first_robot_s"] = a.firstRobotSeconds;
    state.SetLabel(goals ? "goals home with its robot" : "chat pane");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
}
BENCHMARK(BM_AppPaneFirstFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The setup wizard's window from "Create a plan" to its first frame (its controls and its
// robot drawn), each of eight openings in the same window, closed again in between.
QQuickWindow* wizardWindow(const QQuickItem* item) {
    if (!item) return nullptr;
    if (item->objectName() == QLatin1String("setupWizardLoader"))
        return qvariant_cast<QQuickWindow*>(item->property("item"));
    for (const QQuickItem* child : item->childItems())
        if (QQuickWindow* found = wizardWindow(child)) return found;
    return nullptr;
}
void BM_AppWizardFirstFrame(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
    spin([&] { return hasItem(a.view.rootObject(), "tavRobot"); }, 120000);
    double first = -1, worst = 0, total = 0;
    long count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        a.vm->quests()->setIsNewGoalPresented(true);
        long frames = 0;
        QMetaObject::Connection counting;
        QQuickWindow* window = nullptr;
        spin([&] {
            if (!window && (window = wizardWindow(a.view.rootObject())))
                counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
            return frames > 0;
        }, 120000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QObject::disconnect(counting);
        if (first < 0) first = seconds;
        worst = std::max(worst, seconds);
        total += seconds;
        ++count;
        state.PauseTiming();
        a.vm->quests()->setIsNewGoalPresented(false);
        spin([&] { return !wizardWindow(a.view.rootObject()); }, 120000);
        spin([] { return false; }, 300);
        state.ResumeTiming();
    }
    state.counters["first_s"] = first;
    state.counters["worst_s"] = worst;
    state.counters["mean_s"] = count ? total / double(count) : 0;
}
BENCHMARK(BM_AppWizardFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The resident memory after the wizard and the goals screen opened and closed once, and after
// twenty times: each round opens the wizard, draws it, closes it, then shows the chat pane
// (the goals screen goes) and the goals pane again. A round ends once the program has given
// the heap's free pages back after the robots went, as it does a second after they go.
void BM_AppWizardAndGoalsMemory(benchmark::State& state) {
    auto& a = app();
    if (!a.ready) return state.SkipWithError("the window or its plans did not load");
    const auto round = [&] {
        a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
        spin([&] { return hasItem(a.view.rootObject(), "tavRobot"); }, 120000);
        a.vm->quests()->setIsNewGoalPresented(true);
        long frames = 0;
        QQuickWindow* window = nullptr;
        spin([&] {
            if (!window && (window = wizardWindow(a.view.rootObject())))
                QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
            return frames >= 3;
        }, 120000);
        a.vm->quests()->setIsNewGoalPresented(false);
        spin([&] { return !wizardWindow(a.view.rootObject()); }, 120000);
        a.vm->setActivePane(zorvy::ChatViewModel::MainPane::chat);
        spin([&] { return !hasItem(a.view.rootObject(), "tavRobot"); }, 120000);
        const int trims = zorvy::CompanionViews::heapTrims();
        spin([&] { return zorvy::CompanionViews::heapTrims() > trims; }, 120000);
        spin([] { return false; }, 200);
    };
    // After each round: what the first round alone adds (the goals pages' and the wizard's
    // first showing in this window) is told apart from what each later round adds.
    std::vector<double> after;
    for (auto _ : state) {
        after.clear();
        for (int i = 0; i < 20; ++i) {
            round();
            after.push_back(residentMiB());
        }
    }
    double largestStep = 0;
    for (std::size_t i = 2; i < after.size(); ++i) largestStep = std::max(largestStep, after[i] - after[i - 1]);
    state.counters["rss_after_1_mib"] = after.empty() ? 0 : after.front();
    state.counters["rss_after_2_mib"] = after.size() > 1 ? after[1] : 0;
    state.counters["rss_after_20_mib"] = after.empty() ? 0 : after.back();
    state.counters["growth_percent"] =
        after.size() == 20 && after.front() > 0 ? 100.0 * (after.back() - after.front()) / after.front() : 0;
    state.counters["largest_later_round_mib"] = largestStep;
    a.vm->setActivePane(zorvy::ChatViewModel::MainPane::quests);
}
BENCHMARK(BM_AppWizardAndGoalsMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
        theApp.reset();
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}
