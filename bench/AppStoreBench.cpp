// Speed of the chat store on app.db: saving and loading a chat of 1,000 messages, listing
// 10,000 chats.
#include "common/AgentDate.h"
#include "state/AppStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace zorvy;
namespace fs = std::filesystem;

// A store on a fresh file in its own temporary folder, removed afterwards.
class ScratchStore {
public:
    ScratchStore() {
        std::string templ = (fs::temp_directory_path() / "zorvy-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        folder_ = templ;
        store = std::make_unique<AppStore>(folder_ / "app.db");
    }
    ~ScratchStore() {
        store.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::unique_ptr<AppStore> store;

private:
    fs::path folder_;
};

std::vector<Json> conversation(int count) {
    std::vector<Json> messages;
    messages.reserve(static_cast<std::size_t>(count));
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24);
    for (int i = 0; i < count; ++i) {
        const std::string time = AgentDate::isoString(start + std::chrono::seconds(i));
        messages.push_back(Json{{"id", "message-" + std::to_string(i)},
                                {"role", i % 2 ? "assistant" : "user"},
                                {"text", std::string(200, static_cast<char>('a' + i % 26))},
                                {"createdAt", time},
                                {"updatedAt", time}});
    }
    return messages;
}

// A window saving a chat that already holds the same 1,000 messages (the merge path).
void BM_SaveChatOf1000Messages(benchmark::State& state) {
    ScratchStore scratch;
    const auto messages = conversation(1000);
    scratch.store->syncChat(1, "chat", "Title", messages, "", "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(scratch.store->syncChat(1, "chat", "Title", messages, "", ""));
    }
}
BENCHMARK(BM_SaveChatOf1000Messages)->Unit(benchmark::kMillisecond);

// Reading the chat and decoding its messages.
void BM_LoadChatOf1000Messages(benchmark::State& state) {
    ScratchStore scratch;
    scratch.store->syncChat(1, "chat", "Title", conversation(1000), "", "");
    for (auto _ : state) {
        const auto chat = scratch.store->chat("chat");
        benchmark::DoNotOptimize(chat->messages());
    }
}
BENCHMARK(BM_LoadChatOf1000Messages)->Unit(benchmark::kMillisecond);

void BM_List10000Chats(benchmark::State& state) {
    ScratchStore scratch;
    const auto messages = conversation(2);
    scratch.store->database().transaction([&] {
        for (int i = 0; i < 10000; ++i)
            scratch.store->syncChat(1, "chat-" + std::to_string(i), "Chat " + std::to_string(i), messages, "", "");
    });
    for (auto _ : state) {
        auto chats = scratch.store->chats(1);
        if (chats.size() != 10000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(chats);
    }
}
BENCHMARK(BM_List10000Chats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
