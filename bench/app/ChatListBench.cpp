// The working window (AppShell.qml, 1280 × 800, offscreen with Qt Quick's software renderer)
// over a real chat view model whose app.db holds many chats:
// - start/N: from making the view model to the sidebar listing all N chats with a frame
//   drawn; counters: the longest stretch the interface thread was busy in one go meanwhile
//   (stall_ms, measured by a 1 ms heartbeat timer) and the resident memory then (rss_MiB;
//   run each N alone, --benchmark_filter=start/100 and start/10000, to compare them);
// - scroll/10000: the sidebar moved through all its chats in steps of 400 pixels, a frame
//   drawn after each; counter: the longest stall;
// - search/10000: a search typed one character at a time and emptied again, a frame drawn
//   after each; counter: the longest stall;
// and over a chat of 100,000 messages (24 MB of JSON):
// - open/100000: from choosing the chat to its transcript drawn; counter: the longest stall;
// - one_more_message/100000/chats:N (N chats besides it): a turn's two new messages,
//   appended to the transcript and drawn, saved: until the save is committed and the chat
//   list shows the chat at its new place; counter: the longest stall from appending the
//   messages to the frame drawn after the list changed.
#include "app/controls/BrandImages.h"
#include "app/controls/InterfaceImageProvider.h"
#include "app/controls/Theme.h"
#include "app/shell/UiModules.h"
#include "app/viewmodel/ContentViewState.h"
#include "common/AgentDate.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "state/AppStore.h"

#include "BenchDataHome.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace zorvy {

// Reaches the view model's private turn ending.
class ChatViewModelProbe {
public:
    static void saveTurn(ChatViewModel& vm, ChatTurn& turn) { vm.saveTurn(turn); }
    static std::uint64_t nextTurn(ChatViewModel& vm) { return ++vm.latestTurn_; }
    static void keep(ChatViewModel& vm, std::shared_ptr<ChatTurn> turn) { vm.turns_[turn->number] = std::move(turn); }
    static std::uint64_t transcriptEpoch(ChatViewModel& vm) { return vm.transcriptEpoch_; }
};

namespace {

using Clock = std::chrono::steady_clock;

double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The longest gap between two ticks of a 1 ms timer on the interface thread.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return std::max(longest_, std::chrono::duration<double, std::milli>(Clock::now() - last_).count());
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

template <class Condition>
bool spin(Condition condition, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

const std::string kLargeChat = "6F1E3A52-0000-4000-8000-000000100000";

// A data home whose app.db holds a signed-in account with `chats` chats of two messages
// (one more when `largeChat`: 100,000 messages), and a model folder, so the window is the
// working one.
std::unique_ptr<BenchDataHome> seededHome(int chats, bool largeChat) {
    auto home = std::make_unique<BenchDataHome>();
    {
        AppStore store(home->stateFolder() / "app.db", home->env);
        const auto account = store.signIn("bench@example.com", "Bench");
        const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
        auto message = [](const std::string& id, int i, Instant at, std::size_t size) {
            ChatMessage m;
            m.id = id;
            m.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
            m.text = std::string(size, char('a' + i % 26));
            m.createdAt = at;
            return m.storedValue();
        };
        store.database().transaction([&] {
            for (int c = 0; c < chats; ++c) {
                const Instant at = base + std::chrono::minutes(c);
                store.syncChat(account.id, text::uppercased(makeUuid()), "Chat " + std::to_string(c),
                               {message(makeUuid(), 0, at, 60), message(makeUuid(), 1, at, 400)}, "", "");
            }
        });
        if (largeChat) {
            std::vector<Json> messages;
            const Instant start = std::chrono::system_clock::now() - std::chrono::hours(1) - std::chrono::seconds(100000);
            for (int i = 0; i < 100000; ++i)
                messages.push_back(message(text::uppercased(makeUuid()), i, start + std::chrono::seconds(i), 120));
            store.syncChat(account.id, kLargeChat, "Large chat", messages, "", "");
        }
    }
    const auto models = home->env.dataHome() / "Zorvy AI" / "Models" / "bench-model";
    std::filesystem::create_directories(models);
    std::ofstream(models / "config.json") << R"({"architectures":["Qwen3ForCausalLM"]})";
    std::ofstream(models / "model.gguf") << "GGUF";
    return home;
}

// The working window over a view model in `home`.
struct Window {
    explicit Window(BenchDataHome& home) : home(home) {
        Theme::setShared(&theme);
        UserDefaults::setStandard(home.defaults.get());
    }
    ~Window() {
        view.reset();
        state.setViewModel(nullptr);
        vm.reset();
        UserDefaults::setStandard(nullptr);
        Theme::setShared(nullptr);
    }
    // Makes the view model and the window and waits until the sidebar lists `chats` chats
    // and a frame is drawn; false when that does not happen.
    bool open(std::size_t chats) {
        vm = home.makeViewModel();
        state.setViewModel(vm.get());
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        InterfaceImageProvider::install(*view->engine(),
                                        std::make_shared<BrandImages>(QStringLiteral(ZORVY_BENCH_RESOURCE_DIR)));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(vm.get())},
                                    {QStringLiteral("viewState"), QVariant::fromValue<QObject*>(&state)}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/AppShell.qml")));
        if (view->status() != QQuickView::Ready) {
            for (const auto& error : view->errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
            return false;
        }
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [this] { ++frames; });
        view->resize(1280, 800);
        view->show();
        const bool listed = spin([&] {
            return vm->chats().size() >= chats && list() && list()->property("count").toInt() >= int(chats);
        });
        if (!listed)
            std::fprintf(stderr, "listed %zu chats, the sidebar %d\n", vm->chats().size(),
                         list() ? list()->property("count").toInt() : -1);
        return listed && drawn();
    }
    QQuickItem* list() const { return findItem(view->contentItem(), QStringLiteral("sidebarList")); }
    // Waits for the next frame.
    bool drawn() {
        const long before = frames;
        view->update();
        return spin([&] { return frames > before; });
    }

    BenchDataHome& home;
    Theme theme{nullptr};
    ContentViewState state;
    std::unique_ptr<ChatViewModel> vm;
    std::unique_ptr<QQuickView> view;
    long frames = 0;
};

void BM_Start(benchmark::State& state) {
    const int chats = int(state.range(0));
    auto home = seededHome(chats, false);
    Heartbeat heartbeat;
    double stall = 0;
    double rss = 0;
    for (auto _ : state) {
        Window window(*home);
        heartbeat.start();
        const auto start = Clock::now();
        if (!window.open(std::size_t(chats))) {
            state.SkipWithError("the window did not list the chats");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        stall = std::max(stall, heartbeat.stop());
        rss = residentMiB();
    }
    state.counters["stall_ms"] = stall;
    state.counters["rss_MiB"] = rss;
}
BENCHMARK(BM_Start)->Name("start")->Arg(100)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One window over 10,000 chats for the scroll and search cases.
Window& tenThousand() {
    static auto home = seededHome(10000, false);
    static Window window(*home);
    static const bool opened = window.open(10000);
    (void)opened;
    return window;
}

void BM_Scroll(benchmark::State& state) {
    auto& window = tenThousand();
    QQuickItem* list = window.list();
    Heartbeat heartbeat;
    double stall = 0;
    for (auto _ : state) {
        const double end = list->property("contentHeight").toDouble();
        for (double y = 0; y < end; y += 400) {
            heartbeat.start();
            list->setProperty("contentY", y);
            window.drawn();
            stall = std::max(stall, heartbeat.stop());
        }
        list->setProperty("contentY", 0);
        window.drawn();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_Scroll)->Name("scroll/10000")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
    auto& window = tenThousand();
    Heartbeat heartbeat;
    double stall = 0;
    const QString typed = QStringLiteral("chat 99");
    for (auto _ : state) {
        for (int i = 1; i <= typed.size() + 1; ++i) {
            heartbeat.start();
            window.state.setSearch(i <= typed.size() ? typed.left(i) : QString());
            window.drawn();
            stall = std::max(stall, heartbeat.stop());
        }
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_Search)->Name("search/10000")->Iterations(3)->Unit(benchmark::kMillisecond);

// One window over `chats` chats and the chat of 100,000 messages.
Window& largeChatWindow(int chats = 100) {
    struct Opened {
        std::unique_ptr<BenchDataHome> home;
        std::unique_ptr<Window> window;
    };
    static std::map<int, Opened> windows;
    auto& opened = windows[chats];
    if (!opened.window) {
        opened.home = seededHome(chats, true);
        opened.window = std::make_unique<Window>(*opened.home);
        opened.window->open(std::size_t(chats) + 1);
    }
    return *opened.window;
}

void BM_Open(benchmark::State& state) {
    auto& window = largeChatWindow();
    Heartbeat heartbeat;
    double stall = 0;
    for (auto _ : state) {
        window.vm->newChat();
        window.drawn();
        heartbeat.start();
        const auto start = Clock::now();
        window.vm->selectChat(QString::fromStdString(kLargeChat));
        if (!spin([&] { return !window.vm->isOpeningChat() && window.vm->messages().size() >= 100000; }) ||
            !window.drawn()) {
            state.SkipWithError("the chat did not open");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        stall = std::max(stall, heartbeat.stop());
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_Open)->Name("open/100000")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OneMoreMessage(benchmark::State& state) {
    auto& window = largeChatWindow(int(state.range(0)));
    ChatViewModel& vm = *window.vm;
    Heartbeat heartbeat;
    double stall = 0;
    if (vm.selectedChatId().toStdString() != kLargeChat) {
        vm.selectChat(QString::fromStdString(kLargeChat));
        spin([&] { return !vm.isOpeningChat() && vm.messages().size() >= 100000; });
    }
    for (auto _ : state) {
        heartbeat.start();
        auto turn = std::make_shared<ChatTurn>();
        turn->number = ChatViewModelProbe::nextTurn(vm);
        turn->chatId = vm.selectedChatId();
        turn->title = "Large chat";
        turn->firstUnsaved = vm.messages().size();
        turn->transcriptEpoch = ChatViewModelProbe::transcriptEpoch(vm);
        for (auto role : {ChatMessage::Role::user, ChatMessage::Role::assistant}) {
            ChatMessage message;
            message.id = text::uppercased(makeUuid());
            message.role = role;
            message.text = std::string(120, 'n');
            message.createdAt = std::chrono::system_clock::now();
            vm.appendMessage(std::move(message));
        }
        ChatViewModelProbe::keep(vm, turn);
        window.drawn();
        bool listed = false;
        const auto connection = QObject::connect(&vm, &ChatViewModel::chatsChanged, [&listed] { listed = true; });
        const auto start = Clock::now();
        ChatViewModelProbe::saveTurn(vm, *turn);
        // Saved and the chat list changed (the chat's time changed).
        spin([&] { return listed; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        window.drawn();
        stall = std::max(stall, heartbeat.stop());
        QObject::disconnect(connection);
        spin([&] { return vm.activeRuntimeWaits() == 0; });
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_OneMoreMessage)
    ->Name("one_more_message/100000")
    ->ArgName("chats")
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
