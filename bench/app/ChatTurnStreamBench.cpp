// Applying a turn's streamed deltas to the transcript: each delta grows the reply in place,
// so 20,000 deltas cost about 20 times 1,000 (a rebuild of the message list per delta would
// grow with the square of the count). The transcript holds 200 earlier messages.
#include "app/viewmodel/ChatViewModel.h"

#include "BenchDataHome.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace zorvy {

// Reaches the view model's private event application.
class ChatViewModelProbe {
public:
    static void apply(ChatViewModel& vm, ChatTurn& turn, NativeAgentEvent event) { vm.applyTurnEvent(turn, event); }
};

namespace {

struct StreamBench {
    StreamBench() : vm(home.makeViewModel()) {
        for (int i = 0; i < 200; ++i) {
            ChatMessage message;
            message.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
            message.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
            message.text = std::string(400, 'x');
            earlier.push_back(std::move(message));
        }
    }

    // A transcript ending with the user's new message, and a turn without a reply yet.
    void reset() {
        vm->setMessages(earlier);
        turn = ChatTurn{};
    }

    BenchDataHome home;
    std::unique_ptr<ChatViewModel> vm;
    std::vector<ChatMessage> earlier;
    ChatTurn turn;
};

StreamBench& bench() {
    static StreamBench instance;
    return instance;
}

void BM_ApplyStreamedDeltas(benchmark::State& state) {
    auto& b = bench();
    const auto count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        for (std::int64_t i = 0; i < count; ++i) ChatViewModelProbe::apply(*b.vm, b.turn, NativeAgentEvent::delta("tok "));
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["reply_bytes"] = double(b.vm->messages().back().text.size());
}

BENCHMARK(BM_ApplyStreamedDeltas)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
